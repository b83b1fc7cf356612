/*
 * Lists the user's upload links from api2/shared-uploadlinks/. The body is not logged, and the
 * uploadlinks array becomes ShareLink values.
 */
#include "api/requests/get-shared-upload-link-list-request.h"

#include "api/requests/request-helpers.h"

GetSharedUploadLinkListRequest::GetSharedUploadLinkListRequest(const Account &account)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/shared-uploadlinks/")), Get,
                        account.token)
{
}

GetSharedUploadLinkListRequest::~GetSharedUploadLinkListRequest() = default;

void GetSharedUploadLinkListRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    // The links carry their tokens: keep the body out of the log.
    const JsonPtr root = takeReplyJson(*this, parseReplyJson(reply, &error, false), error,
                                       "GetSharedUploadLinkListRequest: ");
    if (root)
        emit success(ShareLink::listFromJsonArray(json_object_get(root.get(), "uploadlinks"),
                                                  ShareLink::UploadLink));
}
