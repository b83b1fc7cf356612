#include "api/requests/delete-file-request.h"

#include "api/requests/request-helpers.h"

DeleteFileRequest::DeleteFileRequest(const Account &account, const QString &repoId,
                                     const QString &path)
    : CorvaneApiRequest(appendedApiUrl(account, repoItemPath(repoId, QStringLiteral("file"), path)),
                        Delete, account.token, true)
{
}

DeleteFileRequest::~DeleteFileRequest() = default;

void DeleteFileRequest::requestSuccess(QNetworkReply &)
{
    if (acceptSuccessText(*this, readBody(), SuccessWord::Anywhere, "DeleteFileRequest: "))
        emit success();
}
