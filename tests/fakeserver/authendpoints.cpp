/*
 * Handles log-in and its challenges against the options and accounts held in ServerState. logIn
 * checks a captcha when the options ask for one, then the user name and unwrapped password, then a
 * phone code when asked. Only after all three does it register the options' fixed token as valid
 * and return it. newCaptcha issues captcha keys, captchaImage serves one shared picture for any
 * live key, and each log-in attempt that names a key consumes it. The picture is drawn once, in
 * the constructor.
 */
#include "authendpoints.h"

#include "pngimage.h"

namespace {

QByteArray makeCaptchaPng()
{
    QImage image(80, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Dots every 4 pixels across, with rows stepping by 7 modulo 24: x=0, 4, 8 and 12 land on rows
    // 0, 4, 8 and 12. The picture is the same for every key, and the expected answer comes from
    // the options.
    for (int x = 0; x < image.width(); x += 4)
        image.setPixel(x, (x * 7) % image.height(), qRgb(40, 40, 160));
    return pngBytes(image);
}

// Answers 400 with a non_field_errors list, a different shape from error()'s error_msg.
ApiAnswer wrongCredentials()
{
    return ApiAnswer::json(
        QJsonObject{{"non_field_errors", QJsonArray{"Unable to login with provided credentials."}}},
        400);
}

} // namespace

AuthEndpoints::AuthEndpoints(ServerState &state) : m_state(state), m_captchaPng(makeCaptchaPng()) {}

void AuthEndpoints::addRoutes(ApiRouter &router)
{
    using Access = ApiRouter::Access;
    router.add("POST", "/api2/auth-token/", Access::Open,
               [this](const RecordedRequest &r, const QStringList &) { return logIn(r); });
    router.add("POST", "/api2/auth/phone/code/", Access::Open,
               [this](const RecordedRequest &r, const QStringList &) { return sendPhoneCode(r); });
    router.add("GET", "/api2/captcha-refresh/", Access::Open,
               [this](const RecordedRequest &, const QStringList &) { return newCaptcha(200); });
    // Link access: the address is the image_url that newCaptcha hands out.
    router.add("GET", "/captcha/image/([^/]+)/", Access::Link,
               [this](const RecordedRequest &, const QStringList &c) { return captchaImage(c[0]); });
    router.add("GET", "/api2/check_version/", Access::Open,
               [this](const RecordedRequest &, const QStringList &) { return checkVersion(); });
}

std::optional<ApiAnswer> AuthEndpoints::credentialsRefusal(const RecordedRequest &request,
                                                          const FakeServerOptions &options)
{
    ApiAnswer refusal;
    // When the password cannot be unwrapped, unwrapField fills refusal and returns nothing, and
    // that answer is passed back as is.
    const auto password = m_state.unwrapField(request, "password", &refusal);
    if (!password)
        return refusal;
    // The user name is compared as sent and the password after unwrapping; either being wrong
    // gives the same 400.
    if (request.formValue("username") != options.userName || *password != options.password)
        return wrongCredentials();
    return std::nullopt;
}

ApiAnswer AuthEndpoints::logIn(const RecordedRequest &request)
{
    const FakeServerOptions options = m_state.options();
    if (options.loginChallenge == FakeServerOptions::LoginChallenge::Captcha) {
        const QString key = request.formValue("captcha_key");
        // With no key yet, the answer is status 494 carrying a new key and its image address.
        if (key.isEmpty())
            return newCaptcha(494);
        const bool solved = m_state.accounts.isCaptchaKey(key)
                            && request.formValue("captcha_text") == options.captchaAnswer;
        // The key is dropped whether or not it was solved, so each key serves one attempt; a
        // failure gets a fresh key with 497.
        m_state.accounts.dropCaptchaKey(key);
        if (!solved)
            return newCaptcha(497);
    }
    // Credentials are checked only after the captcha passes, so a failed captcha says nothing
    // about the password.
    if (const auto refused = credentialsRefusal(request, options))
        return *refused;
    if (options.loginChallenge == FakeServerOptions::LoginChallenge::PhoneCode) {
        const QString code = request.formValue("code");
        // Right credentials without a code answer 490 with the telephone; a second request
        // carrying the code completes the log-in.
        if (code.isEmpty())
            return ApiAnswer::json(QJsonObject{{"telephone", options.telephone}}, 490);
        if (code != options.phoneCode)
            return ApiAnswer::error(491, "Invalid verification code.");
    }
    // The token set keeps one entry however often the same token is added, and a revoked token
    // becomes valid again on the next log-in.
    m_state.accounts.addToken(options.loginToken);
    return ApiAnswer::json(QJsonObject{{"token", options.loginToken},
                                       {"user_id", options.userId},
                                       {"permission", options.permission},
                                       {"login_name", options.loginName},
                                       {"nick_name", options.nickName}});
}

ApiAnswer AuthEndpoints::sendPhoneCode(const RecordedRequest &request)
{
    // Checks the credentials only; no code is produced or stored, and the expected code comes from
    // the options.
    if (const auto refused = credentialsRefusal(request, m_state.options()))
        return *refused;
    return ApiAnswer::done();
}

ApiAnswer AuthEndpoints::newCaptcha(int status)
{
    // The key is stored before it is returned, so the image address works as soon as the client
    // has it.
    const QString key = m_state.accounts.newCaptchaKey();
    return ApiAnswer::json(QJsonObject{{"key", key}, {"image_url", "/captcha/image/" + key + "/"}},
                           status);
}

ApiAnswer AuthEndpoints::captchaImage(const QString &key)
{
    // Unknown keys, and keys already used by a log-in attempt, get 404.
    if (!m_state.accounts.isCaptchaKey(key))
        return ApiAnswer::error(404, "Not found.");
    ApiAnswer answer;
    answer.body = m_captchaPng;
    answer.contentType = "image/png";
    return answer;
}

ApiAnswer AuthEndpoints::checkVersion()
{
    const FakeServerOptions::VersionAnswer version = m_state.options().version;
    return ApiAnswer::json(QJsonObject{{"status", version.status},
                                       {"description", version.description},
                                       {"update_url", version.updateUrl},
                                       {"server_version", version.serverVersion},
                                       {"update_version", version.updateVersion}});
}
