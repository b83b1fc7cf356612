/*
 * Reads the share control that one receiver has on a library item. The URL carries the library, an
 * optional path, the type, the share type and the receiver. The reply's top-level message and the
 * fields of its data object are copied into one OneShareToObjectData, which success carries; the
 * type is registered at load so it can pass through queued signals.
 */
#include "api/requests/get-one-share-to-object.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

// Runs during static initialisation; the returned id itself is not used.
const int kOneShareToObjectDataTypesRegistered = qRegisterMetaType<OneShareToObjectData>();

QUrl shareControlUrl(const Account &account, const QString &repoId, const QString &path, int type,
                     int shareType, qint64 shareTo)
{
    QString relative = QStringLiteral("api2/share/control/?repo_id=") + encodedText(repoId);
    // The library root is asked for without a path.
    if (path.size() > 1)
        relative += QStringLiteral("&path=") + encodedText(path);
    // Each chained arg fills the lowest remaining placeholder, so type, share type and receiver
    // land in %1, %2 and %3 in that order.
    return account.apiUrl(relative
                          + QStringLiteral("&type=%1&share_type=%2&share_to=%3")
                                .arg(type)
                                .arg(shareType)
                                .arg(shareTo));
}

} // namespace

GetOneShareToObject::GetOneShareToObject(Account account, QString repoId, QString path, int type,
                                         int shareType, qint64 shareTo)
    : CorvaneApiRequest(shareControlUrl(account, repoId, path, type, shareType, shareTo), Get,
                        account.token)
{
}

GetOneShareToObject::~GetOneShareToObject() = default;

void GetOneShareToObject::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "GetOneShareToObject: ");
    if (!root)
        return;
    OneShareToObjectData result;
    result.message = jsonGetString(root.get(), "message");
    const json_t *data = json_object_get(root.get(), "data");
    result.repoId = jsonGetString(data, "repo_id");
    result.path = jsonGetString(data, "path");
    readShareControlTerms(data, &result);
    // The 64-bit value is cut to 32 bits.
    result.type = qint32(jsonGetInt64(data, "type"));
    emit success(result);
}
