/*
 * Reads the state and the hits of a search task started earlier. The URL names the task, the
 * library and a result limit. The reply body is read through readBody rather than the reply
 * argument, and done, task_result and the results are emitted together.
 */
#include "api/requests/get-search-data-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

GetSearchDataRequest::GetSearchDataRequest(const Account &account, const QString &taskId,
                                           const QString &repoId, const int &limit)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/search/result/?task_id=")
                                       + encodedText(taskId) + QStringLiteral("&repo_id=")
                                       + encodedText(repoId)
                                       + QStringLiteral("&limit=%1").arg(limit)),
                        Get, account.token)
{
}

GetSearchDataRequest::~GetSearchDataRequest() = default;

void GetSearchDataRequest::requestSuccess(QNetworkReply &)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseBodyJson(readBody(), &error), error, "GetSearchDataRequest: ");
    if (!root)
        return;
    // -1: the server did not say.
    const json_t *status = json_object_get(root.get(), "task_status");
    // Both values fall back to -1 when task_status is absent, so the caller can tell "not given"
    // apart from any number the server sends.
    const int done = status ? jsonGetInt(status, "done", -1) : -1;
    const int result = status ? jsonGetInt(status, "task_result", -1) : -1;
    emit success(
        done, result,
        jsonReadRepoArray(json_object_get(root.get(), "results"), &SearchDate::fromJsonObject));
}
