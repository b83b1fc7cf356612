/*
 * Puts a share-link request to a library URL that ends with the caller's urlSuffix. The form
 * carries the path, the optional link type, a wrapped password, the validity limits and the ltp
 * flag. It emits the link the server returns in the reply's "location" header.
 */
#include "api/requests/create-share-link-request.h"

#include "api/requests/request-helpers.h"
#include "utils/token-wrapper.h"

// urlSuffix follows the encoded library id exactly as given, so the caller chooses the endpoint
// path and query with it.
CreateShareLinkRequest::CreateShareLinkRequest(const Account &account, const QString &repoId,
                                               const QString &path, const QString &type,
                                               const QString &startDate, const QString &expireDate,
                                               const QString &maxViewCount, const QString &password,
                                               const QString &expireDays, const QString &urlSuffix,
                                               const bool &withType, const bool &ltpFlag)
    : CorvaneApiRequest(
        appendedApiUrl(account, QStringLiteral("/api2/repos/") + pathId(repoId) + urlSuffix),
        PutForm, account.token)
{
    addFormParam(QStringLiteral("p"), encodedText(path));
    // The type field is sent only when withType is set. Otherwise the server receives no type
    // field at all.
    if (withType)
        addFormParam(QStringLiteral("type"), encodedText(type));
    // Wrapped even when empty; neither the password nor the wrapped value is logged.
    addFormParam(QStringLiteral("passwd"), encodedText(encryptForServer(password)));
    addFormParam(QStringLiteral("expire_days"), encodedText(expireDays));
    addFormParam(QStringLiteral("start_date"), encodedText(startDate));
    addFormParam(QStringLiteral("expire_date"), encodedText(expireDate));
    addFormParam(QStringLiteral("max_view_cnt"), encodedText(maxViewCount));
    // The ltp flag goes through ltpText, unlike the text fields, which go through encodedText.
    addFormParam(QStringLiteral("ltp"), ltpText(ltpFlag));
}

CreateShareLinkRequest::~CreateShareLinkRequest() = default;

void CreateShareLinkRequest::requestSuccess(QNetworkReply &reply)
{
    // The new link, which is not logged.
    emit success(shareHeaderResult(reply, "location"));
}
