/*
 * Builds the PUT that shares a library or folder, with every field in the query string and an
 * empty body. It keeps the receiver's id on the request as shareToId.
 */
#include "api/requests/share-repos-request.h"

#include "api/requests/request-helpers.h"

namespace {

// Everything goes in the query; the body stays empty.
QUrl shareReposUrl(const Account &account, const QString &repoId, const QString &permission,
                   qint64 shareToId, int shareToType, const QString &startDate,
                   const QString &expireDate)
{
    // shareToId and shareToType are written as decimal numbers. The text fields are
    // percent-encoded, and empty dates still send their names, as "&start_date=".
    return account.apiUrl(
        QStringLiteral("api2/shared-repos/") + CorvaneApiRequest::pathId(repoId)
        + QStringLiteral("/?permission=") + encodedText(permission)
        + QStringLiteral("&share_to_id=%1&share_to_type=%2").arg(shareToId).arg(shareToType)
        + QStringLiteral("&start_date=") + encodedText(startDate) + QStringLiteral("&expire_date=")
        + encodedText(expireDate));
}

} // namespace

ShareReposRequest::ShareReposRequest(const Account &account, const QString &repoId,
                                     const QString &permission, qint64 shareToId, int shareToType,
                                     const QString &startDate, const QString &expireDate)
    : SuccessTextRequest(
        shareReposUrl(account, repoId, permission, shareToId, shareToType, startDate, expireDate),
        PutForm, account),
      shareToId(shareToId)
{
}
