/*
 * Reads the default library with a GET, or creates it with a form POST, at the same endpoint.
 * Either way it emits need_guide, exists and repo_id from the JSON reply.
 */
#include "api/requests/default-repo-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

DefaultRepoRequest::DefaultRepoRequest(const Account &account, int flag)
    : CorvaneApiRequest(appendedApiUrl(account, QStringLiteral("/api2/default-repo/")),
                        flag == 0 ? Get : PostForm, account.token)
{
}

DefaultRepoRequest::~DefaultRepoRequest() = default;

void DefaultRepoRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "DefaultRepoRequest: ");
    if (root)
        emit success(jsonGetBool(root.get(), "need_guide", false),
                     jsonGetBool(root.get(), "exists", false),
                     jsonGetString(root.get(), "repo_id"));
}
