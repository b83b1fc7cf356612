#include "api/requests/del-be-shared-repos-request.h"

#include "api/requests/request-helpers.h"

DelBeSharedReposRequest::DelBeSharedReposRequest(const Account &account, const qint64 &shareId,
                                                 const QList<BeSharedReposFolder> &folders)
    : CorvaneApiRequest(
        account.apiUrl(QStringLiteral("api2/beshared-repos/?share_id=%1").arg(shareId)), Delete,
        account.token, true),
      folders(folders)
{
}

DelBeSharedReposRequest::~DelBeSharedReposRequest() = default;

void DelBeSharedReposRequest::requestSuccess(QNetworkReply &)
{
    if (acceptSuccessText(*this, readBody(), SuccessWord::Anywhere, "DelBeSharedReposRequest: "))
        emit success();
}
