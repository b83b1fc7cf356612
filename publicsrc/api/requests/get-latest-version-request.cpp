/*
 * Asks a separate update server which client version is newest for this platform, and emits that
 * version string, read from the reply key named by apiPlatformText.
 */
#include "api/requests/get-latest-version-request.h"

#include "api/api-client.h"
#include "api/requests/request-helpers.h"
#include "mgr/settingmg.h"

namespace {

// Not the account's server: a fixed one, over plain HTTP, named by the settings.
QUrl latestVersionUrl(const QString &clientId, const QString &version)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(SettingMg::instance()->updateServerHost());
    url.setPort(SettingMg::instance()->updateServerPort());
    url.setPath(QStringLiteral("/api/client-versions/"));
    // Only the first 8 characters of the client id are sent, and v is apiPlatformText, a dash,
    // then the version; for example, version X is sent as apiPlatformText-X.
    url.setQuery(QStringLiteral("id=") + encodedText(clientId.left(8)) + QStringLiteral("&v=")
                     + encodedText(apiPlatformText + QLatin1Char('-') + version),
                 QUrl::StrictMode);
    return url;
}

} // namespace

// No token is passed.
GetLatestVersionRequest::GetLatestVersionRequest(const QString &clientId, const QString &version)
    : CorvaneApiRequest(latestVersionUrl(clientId, version), Get, QString())
{
}

GetLatestVersionRequest::~GetLatestVersionRequest() = default;

void GetLatestVersionRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    QVariantMap map;
    if (!takeReplyMap(*this, parseReplyJson(reply, &error), error,
                      "GetLatestVersionRequest: ", &map))
        return;
    // The reply must carry a key equal to apiPlatformText; any other keys are ignored.
    if (!map.contains(apiPlatformText)) {
        emit failed(ApiError::makeJsonError());
        return;
    }
    const QString latest = map.value(apiPlatformText).toString();
    qDebug("%s(%d): The latest version is %s", __FILE_NAME__, __LINE__, qUtf8Printable(latest));
    emit success(latest);
}
