/*
 * Sends a DELETE to one library's shared-repos address, naming the share by its type and id in the
 * query; SuccessTextRequest handles the reply.
 */
#include "api/requests/del-shared-repos-request.h"

DelSharedReposRequest::DelSharedReposRequest(const Account &account, const QString &repoId,
                                             const qint64 &shareId, const int &shareType,
                                             const QList<SharedReposFolder> &folders)
    : SuccessTextRequest(
        account.apiUrl(QStringLiteral("api2/shared-repos/") + pathId(repoId)
                       + QStringLiteral("/?share_type=%1&share_id=%2").arg(shareType).arg(shareId)),
        Delete, account),
      folders(folders)
{
}
