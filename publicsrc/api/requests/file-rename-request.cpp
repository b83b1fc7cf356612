/*
 * Works like the folder rename but uses the "file" kind, and "&reloaddir=false" is appended to the
 * address before RenameItemRequest gets it.
 */
#include "api/requests/file-rename-request.h"

#include "api/requests/request-helpers.h"

FileRenameRequest::FileRenameRequest(const Account &account, const QString &repoId,
                                     const QString &path, const QString &newName)
    : RenameItemRequest(appendedApiUrl(account,
                                       repoItemPath(repoId, QStringLiteral("file"), path)
                                           + QStringLiteral("&reloaddir=false")),
                        account, repoId, path, newName)
{
}
