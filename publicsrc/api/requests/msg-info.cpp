/*
 * Reads a message from a JSON object or from a variant map, filling the same eight fields under
 * keys of the same names. All other fields keep their defaults. The metatypes are registered once,
 * through a namespace-scope constant.
 */
#include "api/requests/msg-info.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

// The initializer runs during static initialization and registers MsgInfo and its vector with Qt's
// type system.
const int kMsgInfoTypesRegistered = registerRecordMetaTypes<MsgInfo>();

} // namespace

MsgInfo MsgInfo::fromJsonObject(const json_t *object)
{
    MsgInfo info;
    info.msg_type = jsonGetString(object, "msg_type");
    info.timestamp = jsonGetString(object, "timestamp");
    info.detail = jsonGetString(object, "detail");
    info.user_id = jsonGetInt64(object, "user_id");
    // Read as 64 bits, then narrowed to the field's 32 bits.
    info.user_type = qint32(jsonGetInt64(object, "user_type"));
    info.user_name = jsonGetString(object, "user_name");
    info.seen = jsonGetBool(object, "seen", false);
    info.id = jsonGetInt64(object, "id");
    return info;
}

MsgInfo MsgInfo::fromMap(const QVariantMap &map)
{
    MsgInfo info;
    // A missing key gives an invalid QVariant, which converts to an empty string, 0 or false.
    info.msg_type = map.value(QStringLiteral("msg_type")).toString();
    info.timestamp = map.value(QStringLiteral("timestamp")).toString();
    info.detail = map.value(QStringLiteral("detail")).toString();
    info.user_id = map.value(QStringLiteral("user_id")).toInt();
    info.user_type = map.value(QStringLiteral("user_type")).toInt();
    info.user_name = map.value(QStringLiteral("user_name")).toString();
    info.seen = map.value(QStringLiteral("seen")).toBool();
    info.id = map.value(QStringLiteral("id")).toInt();
    return info;
}
