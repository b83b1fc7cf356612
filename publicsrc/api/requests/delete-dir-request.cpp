#include "api/requests/delete-dir-request.h"

#include "api/requests/request-helpers.h"

DeleteDirRequest::DeleteDirRequest(const Account &account, const QString &repoId,
                                   const QString &path)
    : CorvaneApiRequest(appendedApiUrl(account, repoItemPath(repoId, QStringLiteral("dir"), path)),
                        Delete, account.token, true)
{
}

DeleteDirRequest::~DeleteDirRequest() = default;

void DeleteDirRequest::requestSuccess(QNetworkReply &)
{
    if (acceptSuccessText(*this, readBody(), SuccessWord::Anywhere, "DeleteDirRequest: "))
        emit success();
}
