/*
 * Fetches a library's history from a path that starts with /api2 and is joined through
 * appendedApiUrl. It emits the commits read from the reply.
 */
#include "api/requests/repo-history-request.h"

#include "api/requests/request-helpers.h"

RepoHistoryRequest::RepoHistoryRequest(const Account &account, const QString &repoId)
    : CorvaneApiRequest(appendedApiUrl(account,
                                       QStringLiteral("/api2/repos/") + pathId(repoId)
                                           + QStringLiteral("/history/")),
                        GetJson, account.token)
{
}

RepoHistoryRequest::~RepoHistoryRequest() = default;

void RepoHistoryRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "RepoHistoryRequest: ");
    // A reply that parses but holds no commit array gives an empty list, not a failure.
    if (root)
        emit success(historyListFromJson(root.get()));
}
