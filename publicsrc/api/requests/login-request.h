#pragma once
// Exchanges user name and password (and a phone code or captcha answer when the
// server asks for one) for a token and the account's identity.

#include "api/api-request.h"
#include "mgr/account.h"

class LoginRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    LoginRequest(const QUrl &serverUrl, const QString &username, const QString &password,
                 const QString &deviceName, const QString &deviceId, const QString &code,
                 const QString &captchaKey, const QString &captchaText);
    ~LoginRequest() override;

signals:
    // The account without its server URL, which the login page fills in.
    void success(Account &account);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
