#pragma once
// Log-in, phone verification code, image captcha and the client version check.

#include "apirouter.h"
#include "serverstate.h"

class AuthEndpoints
{
public:
    explicit AuthEndpoints(ServerState &state);
    void addRoutes(ApiRouter &router);

private:
    ApiAnswer logIn(const RecordedRequest &request);
    ApiAnswer sendPhoneCode(const RecordedRequest &request);
    // Why the user name and wrapped password do not log in; nothing when they do.
    std::optional<ApiAnswer> credentialsRefusal(const RecordedRequest &request,
                                                const FakeServerOptions &options);
    ApiAnswer newCaptcha(int status);
    ApiAnswer captchaImage(const QString &key);
    ApiAnswer checkVersion();

    ServerState &m_state;
    QByteArray m_captchaPng;
};
