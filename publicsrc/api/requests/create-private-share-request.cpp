/*
 * Puts a file's private share to the library's private-share URL as a form. The form carries the
 * path, the share type, the permission, the validity dates and the recipient id. Replies are left
 * to the PrivateShareRequest base.
 */
#include "api/requests/create-private-share-request.h"

#include "api/requests/request-helpers.h"

CreatePrivateShareRequest::CreatePrivateShareRequest(const Account &account, const QString &repoId,
                                                     const QString &path, const QString &perm,
                                                     const QString &startDate,
                                                     const QString &expireDate, qint64 shareToId)
    : PrivateShareRequest(privateShareUrl(account, repoId), PutForm, account), shareToId(shareToId)
{
    addFormParam(QStringLiteral("p"), encodedText(path));
    // s_type is fixed to "f", so this request always sends the file share type.
    addFormParam(QStringLiteral("s_type"), QStringLiteral("f"));
    addFormParam(QStringLiteral("perm"), encodedText(perm));
    addFormParam(QStringLiteral("start_date"), encodedText(startDate));
    addFormParam(QStringLiteral("expire_date"), encodedText(expireDate));
    addFormParam(QStringLiteral("share_to_id"), QString::number(shareToId));
}

CreatePrivateShareRequest::~CreatePrivateShareRequest() = default;
