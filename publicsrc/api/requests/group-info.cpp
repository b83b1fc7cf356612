/*
 * Reads a group's id and name from JSON and matches typed text against the name. The vector type
 * is registered at load so a list of groups can travel through signals.
 */
#include "api/requests/group-info.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

const int kGroupInfoListTypesRegistered = qRegisterMetaType<std::vector<GroupInfo>>();

} // namespace

GroupInfo GroupInfo::fromJsonObject(const json_t *object)
{
    GroupInfo info;
    info.id = jsonGetInt64(object, "id");
    info.name = jsonGetString(object, "name");
    return info;
}

bool GroupInfo::matches(const QString &text) const
{
    // The name is the only text searched.
    return anyContains({name}, text);
}
