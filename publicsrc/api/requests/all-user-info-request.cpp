/*
 * Fetches the account list with the account's token. When takeReplyJson hands back a root, each
 * element of the parsed array becomes a UsersInfo, and all of them are emitted as one vector.
 */
#include "api/requests/all-user-info-request.h"

#include "api/requests/request-helpers.h"

AllUserInfoRequest::AllUserInfoRequest(const Account &account)
    : CorvaneApiRequest(appendedApiUrl(account, QStringLiteral("/api2/accounts/")), GetJson,
                        account.token)
{
}

AllUserInfoRequest::~AllUserInfoRequest() = default;

void AllUserInfoRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "AllUserInfoRequest: ");
    if (root)
        emit success(jsonReadArray(root.get(), &UsersInfo::fromJsonObject));
}
