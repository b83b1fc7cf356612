/*
 * Looks up an account by login name with a GET and turns the JSON reply into a small hash of id
 * and login_name.
 */
#include "api/requests/get-account-info-by-login-name-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

// The name goes into the path through pathText and is followed by a slash.
GetAccountInfoByLoginNameRequest::GetAccountInfoByLoginNameRequest(const Account &account,
                                                                   const QString &loginName)
    : CorvaneApiRequest(
        account.apiUrl(QStringLiteral("api2/accounts/") + pathText(loginName) + QLatin1Char('/')),
        Get, account.token),
      loginName(loginName)
{
}

GetAccountInfoByLoginNameRequest::~GetAccountInfoByLoginNameRequest() = default;

void GetAccountInfoByLoginNameRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root = takeReplyJson(*this, parseReplyJson(reply, &error), error,
                                       "GetAccountInfoByLoginNameRequest: ");
    if (!root)
        return;
    // A missing id reads as 0, so an absent id and a non-positive id both land in the failure
    // branch below.
    const int id = jsonGetInt(root.get(), "id", 0);
    // No account of that name: one outcome all the same.
    if (id <= 0) {
        emit failed(ApiError::makeJsonError());
        return;
    }
    QVariantHash info;
    info.insert(QStringLiteral("id"), id);
    // login_name is taken from the reply, not from the loginName that was asked for.
    info.insert(QStringLiteral("login_name"), jsonGetString(root.get(), "login_name"));
    emit success(info);
}
