/*
 * Sends a DELETE for one share id and leaves the reply to SuccessTextRequest. It stores the
 * caller's folder list unchanged.
 */
#include "api/requests/del-be-shared-repos-request.h"

DelBeSharedReposRequest::DelBeSharedReposRequest(const Account &account, const qint64 &shareId,
                                                 const QList<BeSharedReposFolder> &folders)
    : SuccessTextRequest(
        account.apiUrl(QStringLiteral("api2/beshared-repos/?share_id=%1").arg(shareId)), Delete,
        account),
      folders(folders)
{
}
