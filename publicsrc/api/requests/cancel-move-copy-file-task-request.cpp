/*
 * Sends a DELETE to the task URL of the given copy or move task. It emits the reply's "success"
 * field, which is false when the field is missing.
 */
#include "api/requests/cancel-move-copy-file-task-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

CancelMoveCopyFileTaskRequest::CancelMoveCopyFileTaskRequest(const Account &account,
                                                             const QString &taskId)
    : CorvaneApiRequest(copyTaskUrl(account, taskId), Delete, account.token)
{
}

CancelMoveCopyFileTaskRequest::~CancelMoveCopyFileTaskRequest() = default;

void CancelMoveCopyFileTaskRequest::requestSuccess(QNetworkReply &)
{
    json_error_t error;
    // Parses the body obtained through readBody rather than the reply object, unlike the requests
    // that use parseReplyJson.
    const JsonPtr root = takeReplyJson(*this, parseBodyJson(readBody(), &error), error,
                                       "CancelMoveCopyFileTaskRequest: ");
    if (!root)
        return;
    emit success(jsonGetBool(root.get(), "success", false));
}
