#include "api/requests/dir-rename-request.h"

#include "api/requests/request-helpers.h"

DirRenameRequest::DirRenameRequest(const Account &account, const QString &repoId,
                                   const QString &path, const QString &newName)
    : CorvaneApiRequest(appendedApiUrl(account, repoItemPath(repoId, QStringLiteral("dir"), path)),
                        PostForm, account.token, true),
      repoId(repoId),
      newName(newName),
      path(path)
{
    addRenameFields(*this, newName);
}

DirRenameRequest::~DirRenameRequest() = default;

void DirRenameRequest::requestSuccess(QNetworkReply &)
{
    if (acceptSuccessText(*this, readBody(), SuccessWord::Anywhere, "DirRenameRequest: "))
        emit success();
}
