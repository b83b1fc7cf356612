/*
 * Lists what is shared with the user: a GET on beshared-repos whose whole JSON root goes to
 * BeSharedReposFolder::listFromJsonArray.
 */
#include "api/requests/get-be-shared-repos-request.h"

#include "api/requests/request-helpers.h"

GetBeSharedReposRequest::GetBeSharedReposRequest(const Account &account)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/beshared-repos/")), Get, account.token)
{
}

GetBeSharedReposRequest::~GetBeSharedReposRequest() = default;

void GetBeSharedReposRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "GetBeSharedReposRequest: ");
    // With no root, the slot returns without emitting success.
    if (root)
        emit success(BeSharedReposFolder::listFromJsonArray(root.get()));
}
