/*
 * Base for private-share requests. It passes the URL, method and token on, and turns the reply's
 * "message" header into the success text.
 */
#include "api/requests/private-share-request.h"

#include "api/requests/request-helpers.h"

PrivateShareRequest::PrivateShareRequest(const QUrl &url, int method, const Account &account)
    : CorvaneApiRequest(url, method, account.token)
{
}

PrivateShareRequest::~PrivateShareRequest() = default;

void PrivateShareRequest::requestSuccess(QNetworkReply &reply)
{
    emit success(shareHeaderResult(reply, "message"));
}
