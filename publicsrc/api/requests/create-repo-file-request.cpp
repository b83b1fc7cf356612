/*
 * Posts a create operation for a file path in a library, with the secret level and reloaddir=false
 * appended to the URL. It emits success with an empty name once the body is exactly the success
 * word.
 */
#include "api/requests/create-repo-file-request.h"

#include "api/requests/request-helpers.h"

CreateRepoFileRequest::CreateRepoFileRequest(const Account &account, const QString &path,
                                             const QString &repoId, const int &secretLevel)
    : CorvaneApiRequest(
        account.apiUrl(repoItemPath(repoId, QStringLiteral("file"), path)
                       + QStringLiteral("&secret_level=%1&reloaddir=false").arg(secretLevel)),
        PostForm, account.token)
{
    addFormParam(QStringLiteral("operation"), QStringLiteral("create"));
}

CreateRepoFileRequest::~CreateRepoFileRequest() = default;

void CreateRepoFileRequest::requestSuccess(QNetworkReply &)
{
    if (acceptSuccessText(*this, readBody(), SuccessWord::Exact, ""))
        emit success(QString());
}
