/*
 * Lists every share control of a library item for one type and share type. The URL carries the
 * library, the path, the type and the share type. The reply's message and the data object's fields
 * go into one ShareToObjectDatas, and each share_controls element becomes a ShareToObjectData
 * keyed by its receiver; the type is registered at load for queued signals.
 */
#include "api/requests/get-share-to-objects.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

const int kShareToObjectDatasTypesRegistered = qRegisterMetaType<ShareToObjectDatas>();

} // namespace

GetShareToObjects::GetShareToObjects(Account account, QString repoId, QString path, int type,
                                     int shareType)
    : CorvaneApiRequest(
        account.apiUrl(QStringLiteral("api2/share/to/objects/?repo_id=") + encodedText(repoId)
                       + QStringLiteral("&path=") + encodedText(path)
                       + QStringLiteral("&type=%1&share_type=%2").arg(type).arg(shareType)),
        Get, account.token)
{
}

GetShareToObjects::~GetShareToObjects() = default;

void GetShareToObjects::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "GetShareToObjects: ");
    if (!root)
        return;
    ShareToObjectDatas result;
    result.message = jsonGetString(root.get(), "message");
    const json_t *data = json_object_get(root.get(), "data");
    result.repoId = jsonGetString(data, "repo_id");
    result.path = jsonGetString(data, "path");
    result.type = qint32(jsonGetInt64(data, "type"));
    result.shareType = qint32(jsonGetInt64(data, "share_type"));
    // Defaults to false when the server leaves the flag out.
    result.canMultipleShare = jsonGetBool(data, "can_multiple_share", false);
    size_t index;
    const json_t *element;
    // A later control for the same receiver replaces an earlier one.
    json_array_foreach(json_object_get(data, "share_controls"), index, element)
    {
        // A fresh object per element, so no field carries over from the previous control.
        ShareToObjectData control;
        readShareControlTerms(element, &control);
        const json_t *shareObject = json_object_get(element, "share_object");
        control.shareName = jsonGetString(shareObject, "share_name");
        control.shareTo = jsonGetInt64(shareObject, "share_to");
        // Two controls with share_to 5 leave one entry, the later one.
        result.controls.insert(control.shareTo, control);
    }
    emit success(result);
}
