#pragma once
// Opening a local file for reading only when it is a regular file, never
// through a link: one open and the open file's own status answer what
// separate looks at the path would, with no gap between the look and the open.

#include <QtGlobal>

class QFile;
class QString;

namespace platform {

enum class PlainFileOpen { Opened, Missing, Link, NotPlain, Failed };

// Opens path read-only into file (unbuffered; the file closes the descriptor)
// and gives its size. A link, a folder, a device or a pipe is not opened.
PlainFileOpen openPlainFile(const QString &path, QFile *file, qint64 *size);

} // namespace platform
