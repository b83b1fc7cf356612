/*
 * POSTs the library id and path as encoded form fields to the starred-files endpoint, and keeps
 * both values on the request.
 */
#include "api/requests/star-file-request.h"

#include "api/requests/request-helpers.h"

StarFileRequest::StarFileRequest(const Account &account, const QString &repoId, const QString &path)
    : SuccessTextRequest(account.apiUrl(QStringLiteral("api2/starredfiles/")), PostForm, account),
      repoId(repoId),
      path(path)
{
    addFormParam(QStringLiteral("repo_id"), encodedText(repoId));
    addFormParam(QStringLiteral("p"), encodedText(path));
}
