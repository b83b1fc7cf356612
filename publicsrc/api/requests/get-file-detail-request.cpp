/*
 * Fetches a file's detail by library id and path and turns the reply's data object into a
 * ListFilesInfo; itemDetailFromJson is shared with the folder detail request.
 */
#include "api/requests/get-file-detail-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

#include <QDateTime>

namespace {

// Stands for a time that is missing, unreadable or outside the unsigned 32-bit range.
constexpr qint64 unknownTime = 0xFFFFFFFFLL;

// The server writes wall-clock times of the computer's zone.
qint64 localTimeSeconds(const QString &text)
{
    // Any text not of exactly this pattern, such as one with a zone suffix, gives an invalid time.
    const QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!time.isValid())
        return unknownTime;
    const qint64 seconds = time.toSecsSinceEpoch();
    // Times before the epoch, or at or past the 32-bit limit, are mapped to unknownTime as well.
    return seconds < 0 || seconds >= unknownTime ? unknownTime : seconds;
}

} // namespace

ListFilesInfo itemDetailFromJson(const json_t *reply, bool withCounts)
{
    const json_t *data = json_object_get(reply, "data");
    // A data value that is not an object is passed as null; an absent latest_modify converts to
    // empty text and so becomes unknownTime.
    const QVariantMap map = jsonObjectToMap(json_is_object(data) ? data : nullptr);
    ListFilesInfo info;
    info.mtime = localTimeSeconds(map.value(QStringLiteral("latest_modify")).toString());
    info.name = map.value(QStringLiteral("name")).toString();
    info.size = map.value(QStringLiteral("size")).toLongLong();
    // Only the folder request asks for counts; for files, dirCount and fileCount keep their
    // ListFilesInfo defaults.
    if (withCounts) {
        info.dirCount = map.value(QStringLiteral("dir_counts")).toInt();
        info.fileCount = map.value(QStringLiteral("file_counts")).toInt();
    }
    return info;
}

GetFileDetailRequest::GetFileDetailRequest(const Account &account, const QString &repoId,
                                           const QString &path)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/repos/%1/file/detail/?p=%2")
                                           .arg(pathId(repoId), encodedText(path))),
                        Get, account.token)
{
}

GetFileDetailRequest::~GetFileDetailRequest() = default;

void GetFileDetailRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "GetFileDetailRequest: ");
    if (root)
        emit success(itemDetailFromJson(root.get(), false));
}
