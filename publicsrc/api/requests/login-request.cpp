/*
 * Builds the login form from credentials, device details, optional code and captcha answers, and
 * the client's platform and version. It then reads the token and identity from the reply into an
 * Account. The user name and password are percent-encoded, the password after encryptForServer.
 * The optional fields are added only when non-empty. A body that is not JSON, or whose token is
 * not a string, ends in a JSON error instead of success.
 */
#include "api/requests/login-request.h"

#include "api/api-client.h"
#include "utils/token-wrapper.h"
#include "utils/utils.h"

#include <QSysInfo>

LoginRequest::LoginRequest(const QUrl &serverUrl, const QString &username,
                           const QString &password, const QString &deviceName,
                           const QString &deviceId, const QString &code,
                           const QString &captchaKey, const QString &captchaText)
    : CorvaneApiRequest(urlJoin(serverUrl, QStringLiteral("api2/auth-token/")), PostForm,
                        QString())
{
    // Percent-encoded output is ASCII, so fromLatin1 keeps it unchanged.
    addFormParam(QStringLiteral("username"), QString::fromLatin1(percentEncode(username)));
    addFormParam(QStringLiteral("password"),
                 QString::fromLatin1(percentEncode(encryptForServer(password))));
    // An empty code or captcha field is left out of the form entirely, not sent as an empty value.
    if (!code.isEmpty())
        addFormParam(QStringLiteral("code"), code);
    if (!captchaKey.isEmpty())
        addFormParam(QStringLiteral("captcha_key"), captchaKey);
    if (!captchaText.isEmpty())
        addFormParam(QStringLiteral("captcha_text"), captchaText);
    addFormParam(QStringLiteral("platform"), QString::fromLatin1(percentEncode(apiPlatformText)));
    addFormParam(QStringLiteral("device_id"), deviceId);
    addFormParam(QStringLiteral("device_name"), deviceName);
    addFormParam(QStringLiteral("client_version"), apiClientVersion);
    // Product type and version are joined with no separator; for example, "windows" and "10" give
    // "windows10".
    addFormParam(QStringLiteral("platform_version"),
                 QSysInfo::productType() + QSysInfo::productVersion());
    qDebug("%s(%d): platform:%s\n", __FILE_NAME__, __LINE__, qUtf8Printable(apiPlatformText));
}

LoginRequest::~LoginRequest() = default;

void LoginRequest::requestSuccess(QNetworkReply &)
{
    json_error_t error;
    // The reply carries the token: parse without logging it, and keep it readable
    // through readBody for the login page.
    json_t *root = parseBodyJson(readBody(), &error, false);
    if (!root) {
        qDebug("%s(%d): failed to parse json:%s\n", __FILE_NAME__, __LINE__, error.text);
        emit failed(ApiError::makeJsonError());
        return;
    }
    json_t *tokenValue = json_object_get(root, "token");
    // A missing token, or a token of any other JSON type, counts as a malformed reply.
    if (!json_is_string(tokenValue)) {
        json_decref(root);
        qDebug("%s(%d): failed to parse json:%s\n", __FILE_NAME__, __LINE__, "");
        emit failed(ApiError::makeJsonError());
        return;
    }
    json_t *userId = json_object_get(root, "user_id");
    // user_id falls back to 0 when it is absent or not an integer. The other identity fields come
    // through jsonGetString.
    Account account(QUrl(), QString::fromUtf8(json_string_value(tokenValue)),
                    json_is_integer(userId) ? json_integer_value(userId) : 0,
                    jsonGetString(root, "login_name"), jsonGetString(root, "nick_name"),
                    jsonGetString(root, "permission"), 0);
    // Freed only after the token text has been copied into a QString; json_string_value points
    // into root.
    json_decref(root);
    qDebug("%s(%d): login successful for %s\n", __FILE_NAME__, __LINE__,
           qUtf8Printable(account.login_name));
    emit success(account);
}
