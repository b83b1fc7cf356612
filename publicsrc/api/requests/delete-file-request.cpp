/*
 * Issues a DELETE on the address repoItemPath builds for the "file" kind; SuccessTextRequest
 * handles the reply.
 */
#include "api/requests/delete-file-request.h"

#include "api/requests/request-helpers.h"

DeleteFileRequest::DeleteFileRequest(const Account &account, const QString &repoId,
                                     const QString &path)
    : SuccessTextRequest(
        appendedApiUrl(account, repoItemPath(repoId, QStringLiteral("file"), path)), Delete,
        account)
{
}
