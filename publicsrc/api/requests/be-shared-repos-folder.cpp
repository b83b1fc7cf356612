/*
 * Builds BeSharedReposFolder records from the server's JSON. fromJsonObject reads one object field
 * by field, and listFromJsonArray applies it across an array. A record then answers permission
 * checks through permissionGrants and gives a key built from its library and the share's origin
 * and owner.
 */
#include "api/requests/be-shared-repos-folder.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

// Runs registerRecordMetaTypes during static initialization, before any code of this file is
// called. The constant exists only to force that call and is never read.
const int kBeSharedReposFolderTypesRegistered = registerRecordMetaTypes<BeSharedReposFolder>();

} // namespace

BeSharedReposFolder BeSharedReposFolder::fromJsonObject(const json_t *object)
{
    BeSharedReposFolder folder;
    folder.share_id = jsonGetInt64(object, "share_id");
    folder.repo_id = jsonGetString(object, "repo_id");
    folder.name = jsonGetString(object, "name");
    folder.desc = jsonGetString(object, "desc");
    folder.last_modified = jsonGetInt64(object, "last_modified");
    // A missing "encrypted" or "is_virtual" field reads as false.
    folder.encrypted = jsonGetBool(object, "encrypted", false);
    folder.permission = jsonGetString(object, "permission");
    folder.is_virtual = jsonGetBool(object, "is_virtual", false);
    folder.owner_id = jsonGetInt64(object, "owner_id");
    // owner_type and source_type are narrowed to qint32, so a value outside that range does not
    // survive the cast.
    folder.owner_type = qint32(jsonGetInt64(object, "owner_type"));
    folder.owner_name = jsonGetString(object, "owner_name");
    folder.source_id = jsonGetInt64(object, "source_id");
    folder.source_type = qint32(jsonGetInt64(object, "source_type"));
    folder.source_name = jsonGetString(object, "source_name");
    folder.expire_date = jsonGetString(object, "expire_date");
    folder.start_date = jsonGetString(object, "start_date");
    folder.type = jsonGetInt64(object, "type");
    return folder;
}

std::vector<BeSharedReposFolder> BeSharedReposFolder::listFromJsonArray(const json_t *array)
{
    return jsonReadRepoArray(array, &BeSharedReposFolder::fromJsonObject);
}

bool BeSharedReposFolder::hasPermission(const QString &p) const
{
    return permissionGrants(permission, p);
}

QString BeSharedReposFolder::key() const
{
    return shareSourceKey(repo_id, source_type, source_id, source_name, owner_type, owner_id,
                          owner_name);
}
