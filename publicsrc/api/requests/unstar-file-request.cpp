#include "api/requests/unstar-file-request.h"

#include "api/requests/request-helpers.h"

UnstarFileRequest::UnstarFileRequest(const Account &account, const QString &repoId,
                                     const QString &path)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/starredfiles/?repo_id=")
                                       + encodedText(repoId) + QStringLiteral("&p=")
                                       + encodedText(path)),
                        Delete, account.token, true),
      repoId(repoId),
      path(path)
{
}

UnstarFileRequest::~UnstarFileRequest() = default;

void UnstarFileRequest::requestSuccess(QNetworkReply &)
{
    if (acceptSuccessText(*this, readBody(), SuccessWord::Anywhere, "UnstarFileRequest: "))
        emit success();
}
