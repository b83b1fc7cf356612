/*
 * Sends a DELETE with the library id and download token as query parameters, authorised by the
 * account token.
 */
#include "api/requests/delete-download-repo-request.h"

#include "api/requests/request-helpers.h"

DeleteDownloadRepoRequest::DeleteDownloadRepoRequest(const Account &account, const QString &repoId,
                                                     const QString &token)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/repo/token/?repo_id=")
                                       + encodedText(repoId) + QStringLiteral("&token=")
                                       + encodedText(token)),
                        Delete, account.token)
{
}

DeleteDownloadRepoRequest::~DeleteDownloadRepoRequest() = default;

// The body is not read: reaching this slot is the whole result.
void DeleteDownloadRepoRequest::requestSuccess(QNetworkReply &)
{
    emit success();
}
