/*
 * Builds a form POST to the private-share address of library repoId that changes one existing
 * share, naming it by shareId and sending inheritance, permission and the start and expiry dates
 * as form fields.
 */
#include "api/requests/update-private-share-request.h"

#include "api/requests/request-helpers.h"

UpdatePrivateShareRequest::UpdatePrivateShareRequest(Account account, qint64 shareId,
                                                     int canInherit, QString repoId,
                                                     QString permission, QString startDate,
                                                     QString expireDate)
    : PrivateShareRequest(privateShareUrl(account, repoId), PostForm, account), shareId(shareId)
{
    addFormParam(QStringLiteral("share_id"), QString::number(shareId));
    addFormParam(QStringLiteral("can_inherit"), QString::number(canInherit));
    // Text values go through encodedText, while numbers go as decimal digits; a canInherit of 1,
    // for example, is sent as "1".
    addFormParam(QStringLiteral("permission"), encodedText(permission));
    addFormParam(QStringLiteral("start_date"), encodedText(startDate));
    addFormParam(QStringLiteral("expire_date"), encodedText(expireDate));
}

UpdatePrivateShareRequest::~UpdatePrivateShareRequest() = default;
