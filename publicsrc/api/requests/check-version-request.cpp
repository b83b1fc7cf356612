/*
 * Builds the version-check URL from this machine's OS and the client version, sends it without a
 * token, and emits five fields of the JSON reply as texts. It also records the account's server
 * URL and whether the account was invalid at construction. Receivers read both back through
 * serverUrl and isLoggedOut.
 */
#include "api/requests/check-version-request.h"

#include "api/api-client.h"
#include "api/requests/request-helpers.h"
#include "mgr/defaults.h"
#include "utils/utils.h"

#include <QSysInfo>

namespace {

QUrl checkVersionUrl(const Account &account)
{
    const QString platform = QSysInfo::productType();
    // platform_version is the product type followed directly by the version. For example,
    // "windows" and "10" give "windows10".
    return account.apiUrl(QStringLiteral("api2/check_version/?device_type=") + deviceType
                          + QStringLiteral("&platform_type=") + platform
                          + QStringLiteral("&platform_version=") + platform
                          + QSysInfo::productVersion() + QStringLiteral("&client_version=")
                          + apiClientVersion);
}

} // namespace

CheckVersionRequest::CheckVersionRequest(const Account &account)
    : CorvaneApiRequest(checkVersionUrl(account), Get, QString()),
      serverUrlText(account.url.toString()),
      loggedOut(!account.isValid())
{
}

CheckVersionRequest::~CheckVersionRequest() = default;

QString CheckVersionRequest::serverUrl() const
{
    return serverUrlText;
}

bool CheckVersionRequest::isLoggedOut() const
{
    return loggedOut;
}

void CheckVersionRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "CheckVersionRequest:");
    if (!root)
        return;
    QVariantHash result;
    for (const char *key :
         {"status", "description", "update_url", "server_version", "update_version"})
        result.insert(QString::fromLatin1(key), jsonGetString(root.get(), key));
    emit success(result);
}
