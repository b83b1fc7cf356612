/*
 * Asks the library's commit endpoint. When the reply parses into a map, it emits the library id
 * and commit id named there.
 */
#include "api/requests/query-repo-request.h"

#include "api/requests/request-helpers.h"

QueryRepoRequest::QueryRepoRequest(const Account &account, const QString &repoId)
    : CorvaneApiRequest(
        account.apiUrl(QStringLiteral("api2/repos/") + pathId(repoId) + QStringLiteral("/commit/")),
        Get, account.token)
{
}

QueryRepoRequest::~QueryRepoRequest() = default;

void QueryRepoRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    QVariantMap map;
    // A failed parse emits nothing. Missing keys come through as empty strings.
    if (takeReplyMap(*this, parseReplyJson(reply, &error), error, "", &map))
        emit success(map.value(QStringLiteral("repo_id")).toString(),
                     map.value(QStringLiteral("commit_id")).toString());
}
