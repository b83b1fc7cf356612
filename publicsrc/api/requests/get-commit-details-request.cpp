/*
 * Asks repo_history_changes about one commit of a library, with commit_id in the query, and parses
 * the reply with CommitDetails::fromJsonObject.
 */
#include "api/requests/get-commit-details-request.h"

#include "api/requests/request-helpers.h"

GetCommitDetailsRequest::GetCommitDetailsRequest(const Account &account, const QString &repoId,
                                                 const QString &commitId)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/repo_history_changes/") + pathId(repoId)
                                       + QStringLiteral("/?commit_id=") + encodedText(commitId)),
                        Get, account.token)
{
}

GetCommitDetailsRequest::~GetCommitDetailsRequest() = default;

void GetCommitDetailsRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "GetCommitDetailsRequest: ");
    // Nothing is emitted on a missing root; otherwise whatever fromJsonObject builds is passed on
    // as it is.
    if (root)
        emit success(CommitDetails::fromJsonObject(root.get()));
}
