/*
 * Asks a fresh QFileIconProvider for each icon: a file's icon by its QFileInfo, and the generic
 * folder icon.
 */
#include "platform/shell-icons.h"

#include <QFileIconProvider>
#include <QFileInfo>

namespace platform {

QIcon shellFileIcon(const QString &path)
{
    return QFileIconProvider().icon(QFileInfo(path));
}

QIcon shellFolderIcon()
{
    return QFileIconProvider().icon(QFileIconProvider::Folder);
}

} // namespace platform
