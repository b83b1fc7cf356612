/*
 * Sends a DELETE to the library's address under /api2/repos/, which ends in a slash.
 */
#include "api/requests/delete-repo-request.h"

#include "api/requests/request-helpers.h"

DeleteRepoRequest::DeleteRepoRequest(const Account &account, const QString &repoId)
    : SuccessTextRequest(
        appendedApiUrl(account, QStringLiteral("/api2/repos/") + pathId(repoId) + QLatin1Char('/')),
        Delete, account)
{
}
