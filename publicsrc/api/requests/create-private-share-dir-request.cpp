/*
 * Posts the folder's path, library, permission, recipient and validity dates as form fields to the
 * directory private-share endpoint. Reply handling is left to the PrivateShareRequest base, which
 * also takes the account.
 */
#include "api/requests/create-private-share-dir-request.h"

#include "api/requests/request-helpers.h"

CreatePrivateShareDirRequest::CreatePrivateShareDirRequest(
    const Account &account, const QString &repoId, const QString &path, const QString &permission,
    qint64 shareToId, int shareToType, const QString &startDate, const QString &expireDate)
    : PrivateShareRequest(
        appendedApiUrl(account, QStringLiteral("/api2/repos/privshare/dir-priv-share/")), PostForm,
        account),
      shareToId(shareToId)
{
    // Text fields go through encodedText. The recipient id and type are sent as plain decimal
    // numbers, so 42 becomes "42".
    addFormParam(QStringLiteral("p"), encodedText(path));
    addFormParam(QStringLiteral("repo_id"), encodedText(repoId));
    addFormParam(QStringLiteral("permission"), encodedText(permission));
    addFormParam(QStringLiteral("share_to_id"), QString::number(shareToId));
    addFormParam(QStringLiteral("share_to_type"), QString::number(shareToType));
    addFormParam(QStringLiteral("start_date"), encodedText(startDate));
    addFormParam(QStringLiteral("expire_date"), encodedText(expireDate));
}

CreatePrivateShareDirRequest::~CreatePrivateShareDirRequest() = default;
