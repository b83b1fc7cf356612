/*
 * Sends a DELETE for a search task, with its id encoded into the query. It emits the reply's
 * "success" flag, which is false when the body lacks it.
 */
#include "api/requests/del-search-task-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

// The server reads the task id from "tash_id".
DelSearchTaskRequest::DelSearchTaskRequest(const Account &account, const QString &taskId)
    : CorvaneApiRequest(
        account.apiUrl(QStringLiteral("api2/search/?tash_id=") + encodedText(taskId)), Delete,
        account.token)
{
}

DelSearchTaskRequest::~DelSearchTaskRequest() = default;

void DelSearchTaskRequest::requestSuccess(QNetworkReply &)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseBodyJson(readBody(), &error), error, "DelSearchTaskRequest: ");
    if (root)
        emit success(jsonGetBool(root.get(), "success", false));
}
