/*
 * Posts to api2/messages/ with the account's token and emits success on a success status, without
 * reading the body.
 */
#include "api/requests/post-msg-seen-request.h"

#include "api/requests/request-helpers.h"

PostMsgSeenRequest::PostMsgSeenRequest(const Account &account, int seen)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/messages/")), PostForm, account.token)
{
    // Any value other than 0 or 1 posts the form without a seen field; seen 2, for example, sends
    // no fields.
    if (seen == 0 || seen == 1)
        addFormParam(QStringLiteral("seen"), QString::number(seen));
}

PostMsgSeenRequest::~PostMsgSeenRequest() = default;

void PostMsgSeenRequest::requestSuccess(QNetworkReply &)
{
    emit success();
}
