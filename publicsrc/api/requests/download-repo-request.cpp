#include "api/requests/download-repo-request.h"

#include "api/requests/request-helpers.h"

DownloadRepoRequest::DownloadRepoRequest(const Account &account, const QString &repoId)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/repos/") + pathId(repoId)
                                       + QStringLiteral("/download-info/")),
                        Get, account.token),
      account(account)
{
}

DownloadRepoRequest::~DownloadRepoRequest() = default;

void DownloadRepoRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    QVariantMap map;
    // The reply carries the library's sync token and key material: keep it out of the log.
    if (!takeReplyMap(*this, parseReplyJson(reply, &error, false), error, "", &map))
        return;
    info = RepoDownloadInfo::fromMap(map);
    info.relay_addr = account.url.toString();
    emit success(info);
}
