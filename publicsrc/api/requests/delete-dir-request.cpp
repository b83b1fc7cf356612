/*
 * Issues a DELETE on the address repoItemPath builds for the "dir" kind; SuccessTextRequest
 * handles the reply.
 */
#include "api/requests/delete-dir-request.h"

#include "api/requests/request-helpers.h"

DeleteDirRequest::DeleteDirRequest(const Account &account, const QString &repoId,
                                   const QString &path)
    : SuccessTextRequest(appendedApiUrl(account, repoItemPath(repoId, QStringLiteral("dir"), path)),
                         Delete, account)
{
}
