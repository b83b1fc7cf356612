/*
 * Posts to the default-library endpoint and emits the new library's id from the JSON reply map.
 */
#include "api/requests/create-default-repo-request.h"

#include "api/requests/request-helpers.h"

CreateDefaultRepoRequest::CreateDefaultRepoRequest(const Account &account)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/default-repo/")), PostForm,
                        account.token)
{
}

CreateDefaultRepoRequest::~CreateDefaultRepoRequest() = default;

void CreateDefaultRepoRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    QVariantMap map;
    if (!takeReplyMap(*this, parseReplyJson(reply, &error), error,
                      "CreateDefaultRepoRequest: ", &map))
        return;
    const QString repoIdKey = QStringLiteral("repo_id");
    // A map that parses but lacks "repo_id" is still a failure. It is reported as a JSON error
    // rather than as an empty id.
    if (map.contains(repoIdKey))
        emit success(map.value(repoIdKey).toString());
    else
        emit failed(ApiError::makeJsonError());
}
