/*
 * Sends a DELETE to the library's file-priv-share URL with the encoded t in the query. The reply
 * is left to SuccessTextRequest, and the caller's files are stored unchanged.
 */
#include "api/requests/del-file-priv-share-request.h"

#include "api/requests/request-helpers.h"

DelFilePrivShareRequest::DelFilePrivShareRequest(const Account &account, const QString &repoId,
                                                 const QString &t, const QList<ShareFile> &files)
    : SuccessTextRequest(account.apiUrl(QStringLiteral("api2/repos/") + pathId(repoId)
                                        + QStringLiteral("/file-priv-share/?t=") + encodedText(t)),
                         Delete, account),
      files(files)
{
}
