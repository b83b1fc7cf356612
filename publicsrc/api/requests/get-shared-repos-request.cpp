/*
 * Lists the libraries and folders the user shares and emits them as SharedReposFolder values. Each
 * array element is read once as a folder, and again as a virtual library when the folder says it
 * is one.
 */
#include "api/requests/get-shared-repos-request.h"

#include "api/requests/request-helpers.h"

GetSharedReposRequest::GetSharedReposRequest(const Account &account)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/shared-repos/")), Get, account.token)
{
}

GetSharedReposRequest::~GetSharedReposRequest() = default;

void GetSharedReposRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "GetSharedReposRequest: ");
    if (!root)
        return;
    emit success(jsonReadRepoArray(root.get(), [](const json_t *element) {
        SharedReposFolder folder = SharedReposFolder::fromJsonObject(element);
        // The virtual library part is read only for virtual folders; others keep the default.
        if (folder.is_virtual)
            folder.virtual_repo = SharedReposFolder::virtualRepoFromJsonObject(element);
        return folder;
    }));
}
