#pragma once
// File types by name: media type, icon class, icon resource and type name,
// the desktop's icon for a suffix, and the icons of folders and libraries.
// For the GUI thread only: the tables and the icon cache take no lock.

#include <QIcon>
#include <QString>

class ServerRepo;

// The media type of the name's lower-cased suffix, or an empty text.
QString mimeTypeForFileName(const QString &fileName);
// "pdf", "image", "text", "audio", "video", "ms_word", "ms_ppt", "ms_excel",
// or an empty text.
QString fileClassForFileName(const QString &fileName);
// ":/images/files/file_<class>", "unknown" standing for no class.
QString fileClassIconPath(const QString &fileName);
// The icon resource for the name's extension (case ignored).
QString iconPathForFileName(const QString &fileName);
// A translated type name such as "PDF File" or "Unknown File".
QString fileTypeName(const QString &fileName);

// The desktop's icon for files ending in suffix (dot included), from an
// empty sample file kept in tempFolder/TmepIconFIle; cached per suffix, case
// counting.
QIcon iconForSuffix(const QString &suffix, const QString &tempFolder);
// iconForSuffix of the name's last "."-part ("file" without a dot).
QIcon iconForFileName(const QString &fileName, const QString &tempFolder);
QIcon folderIcon();
// Empty for a record without id; the locked icon for an encrypted library.
QString libraryIconPath(const ServerRepo &repo);
