/*
 * Reads share records from jansson objects, each field under its own JSON name, turning integer
 * flags into bools by comparing them with zero. The caller's flag is stored in every record as
 * list_flag and, as a bool, as list_flag_set, so all records of one list carry the same value.
 * Lists go through jsonReadRepoArray with a lambda that captures the flag.
 */
#include "api/shared-item-info.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

SharedItemInfo SharedItemInfo::fromJsonObject(const json_t *object, int flag)
{
    SharedItemInfo item;
    item.repo_id = jsonGetString(object, "repo_id");
    item.s_type = jsonGetString(object, "s_type");
    item.permission = jsonGetString(object, "permission");
    item.token = jsonGetString(object, "token");
    item.path = jsonGetString(object, "path");
    item.repo_name = jsonGetString(object, "repo_name");
    item.repo_desc = jsonGetString(object, "repo_desc");
    item.share_type = jsonGetString(object, "share_type");
    // encrypted, enc_version and is_virtual are true for any nonzero integer.
    item.encrypted = jsonGetInt64(object, "encrypted") != 0;
    item.enc_version = jsonGetInt64(object, "enc_version") != 0;
    item.last_modified = jsonGetInt64(object, "last_modified");
    item.is_virtual = jsonGetInt64(object, "is_virtual") != 0;
    item.group_id = qint32(jsonGetInt64(object, "group_id"));
    item.expire_date = jsonGetString(object, "expire_date");
    item.file_or_dir = jsonGetString(object, "file_or_dir");
    item.list_flag = flag;
    item.view_cnt = qint32(jsonGetInt64(object, "view_cnt"));
    // For example, a flag of 2 gives list_flag 2 and list_flag_set true, while 0 gives false.
    item.list_flag_set = flag != 0;
    item.shared_id = jsonGetInt64(object, "shared_id");
    item.user_id = jsonGetInt64(object, "user_id");
    item.user_type = qint32(jsonGetInt64(object, "user_type"));
    item.user_name = jsonGetString(object, "user_name");
    return item;
}

std::vector<SharedItemInfo> SharedItemInfo::listFromJsonArray(const json_t *array, int flag)
{
    return jsonReadRepoArray(
        array, [flag](const json_t *element) { return fromJsonObject(element, flag); });
}

QString SharedItemInfo::displayName() const
{
    return pathFileName(path);
}
