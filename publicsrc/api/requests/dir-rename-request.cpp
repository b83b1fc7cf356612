/*
 * Points RenameItemRequest at the address repoItemPath builds for the "dir" kind, and hands it the
 * other inputs unchanged.
 */
#include "api/requests/dir-rename-request.h"

#include "api/requests/request-helpers.h"

DirRenameRequest::DirRenameRequest(const Account &account, const QString &repoId,
                                   const QString &path, const QString &newName)
    : RenameItemRequest(appendedApiUrl(account, repoItemPath(repoId, QStringLiteral("dir"), path)),
                        account, repoId, path, newName)
{
}
