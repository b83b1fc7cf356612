#include "api/requests/rename-item-request.h"

#include "api/requests/request-helpers.h"

RenameItemRequest::RenameItemRequest(const QUrl &url, const Account &account,
                                     const QString &repoId, const QString &path,
                                     const QString &newName)
    : CorvaneApiRequest(url, PostForm, account.token, true),
      repoId(repoId),
      newName(newName),
      path(path)
{
    addRenameFields(*this, newName);
}

RenameItemRequest::~RenameItemRequest() = default;

// A file rename also lands here through the server's redirect to the file's new name.
void RenameItemRequest::requestSuccess(QNetworkReply &)
{
    const QByteArray context = QByteArray(metaObject()->className()) + ": ";
    if (acceptSuccessText(*this, readBody(), SuccessWord::Anywhere, context.constData()))
        emit success();
}
