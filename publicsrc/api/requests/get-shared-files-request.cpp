/*
 * Lists the files and folders the user shares, for the given type, and emits them as ShareFile
 * values. The body is kept out of the log because the links carry tokens.
 */
#include "api/requests/get-shared-files-request.h"

#include "api/requests/request-helpers.h"

GetSharedFilesRequest::GetSharedFilesRequest(const Account &account, int type)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/shared-files/?type=%1").arg(type)), Get,
                        account.token),
      type(type)
{
}

GetSharedFilesRequest::~GetSharedFilesRequest() = default;

void GetSharedFilesRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    // The links carry their tokens: keep the body out of the log.
    const JsonPtr root = takeReplyJson(*this, parseReplyJson(reply, &error, false), error,
                                       "GetSharedFilesRequest: ");
    if (root)
        emit success(ShareFile::listFromJsonArray(root.get(), type == 0 ? 1 : 0));
}
