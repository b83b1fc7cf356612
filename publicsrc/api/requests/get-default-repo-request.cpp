/*
 * Reads the default-repo endpoint and reduces its reply to success, carrying whether a library
 * exists and its id, or to failed.
 */
#include "api/requests/get-default-repo-request.h"

#include "api/requests/request-helpers.h"

GetDefaultRepoRequest::GetDefaultRepoRequest(const Account &account)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/default-repo/")), Get, account.token)
{
}

GetDefaultRepoRequest::~GetDefaultRepoRequest() = default;

void GetDefaultRepoRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    QVariantMap map;
    if (!takeReplyMap(*this, parseReplyJson(reply, &error), error, "GetDefaultRepoRequest: ", &map))
        return;
    const QString existsKey = QStringLiteral("exists");
    const QString repoIdKey = QStringLiteral("repo_id");
    const bool exists = map.value(existsKey).toBool();
    // An explicit exists of false together with a true need_guide reports no library and an empty
    // id; for example, {exists:false, need_guide:true} lands here.
    if (map.contains(existsKey) && !exists && map.value(QStringLiteral("need_guide")).toBool()) {
        emit success(false, QString());
        return;
    }
    // Any other reply that has both keys reports true with its repo_id, whatever exists holds.
    if (!map.contains(existsKey) || !map.contains(repoIdKey)) {
        emit failed(ApiError::makeJsonError());
        return;
    }
    emit success(true, map.value(repoIdKey).toString());
}
