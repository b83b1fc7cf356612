/*
 * Reads a shared library or folder record from a reply object, and lists of them from an array.
 * The virtual-library part is read separately from the same element by virtualRepoFromJsonObject,
 * for callers that need it.
 */
#include "api/requests/shared-repos-folder.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

const int kSharedReposFolderTypesRegistered = registerRecordMetaTypes<SharedReposFolder>();

} // namespace

SharedReposFolder SharedReposFolder::fromJsonObject(const json_t *object)
{
    SharedReposFolder folder;
    folder.share_id = jsonGetInt64(object, "share_id");
    folder.repo_id = jsonGetString(object, "repo_id");
    folder.name = jsonGetString(object, "name");
    folder.desc = jsonGetString(object, "desc");
    folder.mtime = jsonGetInt64(object, "mtime");
    folder.encrypted = jsonGetBool(object, "encrypted", false);
    folder.permission = jsonGetString(object, "permission");
    // is_virtual is read from its own member and does not depend on a "virtual_repo" object being
    // present.
    folder.is_virtual = jsonGetBool(object, "is_virtual", false);
    folder.object_id = jsonGetInt64(object, "object_id");
    folder.object_type = qint32(jsonGetInt64(object, "object_type"));
    folder.object_name = jsonGetString(object, "object_name");
    folder.start_date = jsonGetString(object, "start_date");
    folder.expire_date = jsonGetString(object, "expire_date");
    folder.only_cancel = jsonGetBool(object, "only_cancel", false);
    return folder;
}

std::vector<SharedReposFolder> SharedReposFolder::listFromJsonArray(const json_t *array)
{
    // fromJsonObject is passed as the reader itself, so listed records keep an empty virtual_repo.
    return jsonReadRepoArray(array, &SharedReposFolder::fromJsonObject);
}

VirtualRepoInfo SharedReposFolder::virtualRepoFromJsonObject(const json_t *object)
{
    // The four members come from the nested "virtual_repo" object, not from the element itself.
    const json_t *virtualRepo = json_object_get(object, "virtual_repo");
    VirtualRepoInfo info;
    info.origin_repo_id = jsonGetString(virtualRepo, "origin_repo_id");
    info.path = jsonGetString(virtualRepo, "path");
    info.name = jsonGetString(virtualRepo, "name");
    info.desc = jsonGetString(virtualRepo, "desc");
    return info;
}

bool SharedReposFolder::hasPermission(const QString &p) const
{
    // The same letter rules apply as in ShareFile::hasPermission: "rw" grants "w", but "r-w" does
    // not.
    return permissionGrants(permission, p);
}
