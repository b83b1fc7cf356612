#pragma once
// The icons the desktop shows for files and folders: its file-type icon for a
// file (chosen here by the file's media type from the icon theme), and its
// folder icon.

#include <QIcon>
#include <QString>

namespace platform {

QIcon shellFileIcon(const QString &path);
QIcon shellFolderIcon();

} // namespace platform
