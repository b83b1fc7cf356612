/*
 * Fetches the contact list with the account's token. When takeReplyJson hands back a root, each
 * element of the parsed array becomes a ContactsInfo, and all of them are emitted as one vector.
 */
#include "api/requests/contacts-info-request.h"

#include "api/requests/request-helpers.h"

ContactsInfoRequest::ContactsInfoRequest(const Account &account)
    : CorvaneApiRequest(appendedApiUrl(account, QStringLiteral("/api2/contacts/")), GetJson,
                        account.token)
{
}

ContactsInfoRequest::~ContactsInfoRequest() = default;

void ContactsInfoRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "ContactsInfoRequest: ");
    if (root)
        emit success(jsonReadArray(root.get(), &ContactsInfo::fromJsonObject));
}
