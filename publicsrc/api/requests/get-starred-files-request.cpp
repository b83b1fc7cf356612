/*
 * Fetches the user's starred files and emits them as StarredFile values read from the reply's
 * top-level array.
 */
#include "api/requests/get-starred-files-request.h"

#include "api/requests/request-helpers.h"

GetStarredFilesRequest::GetStarredFilesRequest(const Account &account)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/starredfiles/")), Get, account.token)
{
}

GetStarredFilesRequest::~GetStarredFilesRequest() = default;

void GetStarredFilesRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "GetStarredFilesRequest: ");
    if (root)
        emit success(StarredFile::listFromJsonArray(root.get()));
}
