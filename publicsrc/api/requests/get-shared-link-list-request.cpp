/*
 * Lists the user's download links from api2/shared-links/. The body is not logged, and the
 * fileshares array becomes ShareLink values.
 */
#include "api/requests/get-shared-link-list-request.h"

#include "api/requests/request-helpers.h"

GetSharedLinkListRequest::GetSharedLinkListRequest(const Account &account)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/shared-links/")), Get, account.token)
{
}

GetSharedLinkListRequest::~GetSharedLinkListRequest() = default;

void GetSharedLinkListRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    // The links carry their tokens: keep the body out of the log.
    const JsonPtr root = takeReplyJson(*this, parseReplyJson(reply, &error, false), error,
                                       "GetSharedLinkListRequest: ");
    if (root)
        emit success(ShareLink::listFromJsonArray(json_object_get(root.get(), "fileshares"),
                                                  ShareLink::DownloadLink));
}
