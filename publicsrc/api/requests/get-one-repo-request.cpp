/*
 * Fetches one library by id from api2/repos/<id>/ and, once the reply parses into a map, emits it
 * as a ServerRepo built from that map.
 */
#include "api/requests/get-one-repo-request.h"

#include "api/requests/request-helpers.h"

GetOneRepoRequest::GetOneRepoRequest(const Account &account, const QString &repoId)
    : CorvaneApiRequest(
        account.apiUrl(QStringLiteral("api2/repos/") + pathId(repoId) + QLatin1Char('/')), Get,
        account.token),
      repoId(repoId)
{
}

GetOneRepoRequest::~GetOneRepoRequest() = default;

void GetOneRepoRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    QVariantMap map;
    // The empty prefix means a failure is reported without a request name in front.
    if (takeReplyMap(*this, parseReplyJson(reply, &error), error, "", &map))
        emit success(ServerRepo::fromRepoMap(map));
}
