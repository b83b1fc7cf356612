#include "api/requests/file-rename-request.h"

#include "api/requests/request-helpers.h"

FileRenameRequest::FileRenameRequest(const Account &account, const QString &repoId,
                                     const QString &path, const QString &newName)
    : CorvaneApiRequest(appendedApiUrl(account,
                                       repoItemPath(repoId, QStringLiteral("file"), path)
                                           + QStringLiteral("&reloaddir=false")),
                        PostForm, account.token, true),
      repoId(repoId),
      newName(newName),
      path(path)
{
    addRenameFields(*this, newName);
}

FileRenameRequest::~FileRenameRequest() = default;

// Also reached by the server's redirect to the file under its new name.
void FileRenameRequest::requestSuccess(QNetworkReply &)
{
    if (acceptSuccessText(*this, readBody(), SuccessWord::Anywhere, "FileRenameRequest: "))
        emit success();
}
