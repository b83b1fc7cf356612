/*
 * Sends a GET to api2/repos/ with the account's token. It emits the library list that ServerRepo
 * reads from the reply's top-level JSON.
 */
#include "api/requests/list-repos-request.h"

#include "api/requests/request-helpers.h"

ListReposRequest::ListReposRequest(const Account &account)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/repos/")), Get, account.token)
{
}

ListReposRequest::~ListReposRequest() = default;

void ListReposRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "ListReposRequest:");
    if (!root)
        return;
    // The error holder from the parse is reused while the list is read.
    emit success(ServerRepo::listFromJsonArray(root.get(), &error));
}
