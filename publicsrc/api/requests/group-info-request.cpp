/*
 * Fetches the user's groups and emits each element of the reply's array as a GroupInfo. The URL
 * goes through appendedApiUrl and the method is GetJson.
 */
#include "api/requests/group-info-request.h"

#include "api/requests/request-helpers.h"

GroupInfoRequest::GroupInfoRequest(const Account &account)
    : CorvaneApiRequest(appendedApiUrl(account, QStringLiteral("/api2/groups/")), GetJson,
                        account.token)
{
}

GroupInfoRequest::~GroupInfoRequest() = default;

void GroupInfoRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "GroupInfoRequest: ");
    if (root)
        emit success(jsonReadArray(root.get(), &GroupInfo::fromJsonObject));
}
