#include "api/requests/del-shared-repos-request.h"

#include "api/requests/request-helpers.h"

DelSharedReposRequest::DelSharedReposRequest(const Account &account, const QString &repoId,
                                             const qint64 &shareId, const int &shareType,
                                             const QList<SharedReposFolder> &folders)
    : CorvaneApiRequest(
        account.apiUrl(QStringLiteral("api2/shared-repos/") + pathId(repoId)
                       + QStringLiteral("/?share_type=%1&share_id=%2").arg(shareType).arg(shareId)),
        Delete, account.token, true),
      folders(folders)
{
}

DelSharedReposRequest::~DelSharedReposRequest() = default;

void DelSharedReposRequest::requestSuccess(QNetworkReply &)
{
    if (acceptSuccessText(*this, readBody(), SuccessWord::Anywhere, "DelSharedReposRequest: "))
        emit success();
}
