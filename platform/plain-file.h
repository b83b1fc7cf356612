#pragma once
// Opening a local file only when it is a regular file, never through a link:
// one open and the open file's own status answer what separate looks at the
// path would, with no gap between the look and the open. Below a root (the
// account's cache folder), the folders between the root and the file are
// walked one at a time and none of them may be a link either.

#include <QIODevice>
#include <QtGlobal>

class QFile;
class QString;

namespace platform {

// LinkedFolder: a folder between the root and the file is a link.
enum class PlainFileOpen { Opened, Missing, Link, NotPlain, Failed, LinkedFolder };

// Opens path into file (unbuffered; the file closes the descriptor) and gives
// its size. A link, a folder, a device or a pipe is not opened. mode is
// ReadOnly or ReadWrite; the file is never made.
PlainFileOpen openPlainFile(const QString &path, QFile *file, qint64 *size,
                            QIODevice::OpenMode mode = QIODevice::ReadOnly);
// The same for a path below root, reached through no linked folder.
PlainFileOpen openPlainFileBelow(const QString &root, const QString &path, QFile *file, qint64 *size,
                                 QIODevice::OpenMode mode = QIODevice::ReadOnly);

// Makes path below root an empty regular file, or keeps the one there,
// reached through no link: a link in its place is neither followed nor
// replaced (Link), whether or not it points anywhere.
PlainFileOpen makePlainFileBelow(const QString &root, const QString &path);

// A descriptor (O_PATH) of folder, root or below it, reached from root one
// component at a time, none of them a link; -1 otherwise, errno ELOOP where
// one is a link. root itself is taken as it is.
int openFolderBelow(const QString &root, const QString &folder);
// True when one of the folders of path below root, as far as they exist, is a link.
bool hasLinkedFolder(const QString &root, const QString &path);

} // namespace platform
