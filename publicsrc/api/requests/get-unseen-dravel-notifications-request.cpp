/*
 * Asks how many notifications the user has not seen and emits that count. The reply must be a map
 * with a count key.
 */
#include "api/requests/get-unseen-dravel-notifications-request.h"

#include "api/requests/request-helpers.h"

GetUnseenDravelNotificationsRequest::GetUnseenDravelNotificationsRequest(const Account &account)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/unseen_messages/")), Get, account.token)
{
}

GetUnseenDravelNotificationsRequest::~GetUnseenDravelNotificationsRequest() = default;

void GetUnseenDravelNotificationsRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    QVariantMap map;
    if (!takeReplyMap(*this, parseReplyJson(reply, &error), error,
                      "GetUnseenDravelNotificationsRequest: ", &map))
        return;
    const QString countKey = QStringLiteral("count");
    // A reply without count is reported as a JSON error, so the caller never gets a made-up zero.
    if (!map.contains(countKey)) {
        emit failed(ApiError::makeJsonError());
        return;
    }
    // A count that is not a number converts to 0.
    emit success(map.value(countKey).toInt());
}
