/*
 * Polls a server-side copy or move task by id. It reports the done and total counts and three
 * state flags read from the JSON body.
 */
#include "api/requests/query-move-copy-file-task-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

QueryMoveCopyFileTaskRequest::QueryMoveCopyFileTaskRequest(const Account &account,
                                                           const QString &taskId)
    : CorvaneApiRequest(copyTaskUrl(account, taskId), Get, account.token)
{
}

QueryMoveCopyFileTaskRequest::~QueryMoveCopyFileTaskRequest() = default;

void QueryMoveCopyFileTaskRequest::requestSuccess(QNetworkReply &)
{
    json_error_t error;
    // The body is read through readBody and parsed as JSON; on failure nothing is emitted.
    const JsonPtr root = takeReplyJson(*this, parseBodyJson(readBody(), &error), error,
                                       "QueryMoveCopyFileTaskRequest: ");
    if (!root)
        return;
    const json_t *task = root.get();
    // Missing counts read as 0 done of 1 total, and missing flags read as false.
    emit success(uint32_t(jsonGetInt(task, "done", 0)), uint32_t(jsonGetInt(task, "total", 1)),
                 jsonGetBool(task, "canceled", false), jsonGetBool(task, "failed", false),
                 jsonGetBool(task, "successful", false));
}
