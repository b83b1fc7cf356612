#include "api/requests/delete-repo-request.h"

#include "api/requests/request-helpers.h"

DeleteRepoRequest::DeleteRepoRequest(const Account &account, const QString &repoId)
    : CorvaneApiRequest(
        appendedApiUrl(account, QStringLiteral("/api2/repos/") + pathId(repoId) + QLatin1Char('/')),
        Delete, account.token, true)
{
}

DeleteRepoRequest::~DeleteRepoRequest() = default;

void DeleteRepoRequest::requestSuccess(QNetworkReply &)
{
    if (acceptSuccessText(*this, readBody(), SuccessWord::Anywhere, "DeleteRepoRequest: "))
        emit success();
}
