/*
 * Sends a DELETE to the starred-files endpoint with the encoded library id and path in the query
 * instead of a form, and keeps both values on the request.
 */
#include "api/requests/unstar-file-request.h"

#include "api/requests/request-helpers.h"

UnstarFileRequest::UnstarFileRequest(const Account &account, const QString &repoId,
                                     const QString &path)
    : SuccessTextRequest(account.apiUrl(QStringLiteral("api2/starredfiles/?repo_id=")
                                        + encodedText(repoId) + QStringLiteral("&p=")
                                        + encodedText(path)),
                         Delete, account),
      repoId(repoId),
      path(path)
{
}
