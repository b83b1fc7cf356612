/*
 * Reads a shared file or folder record from a reply object, and a list of them from an array, and
 * builds the keys that tell records apart. Missing integer members read as 0, except secret_level,
 * which reads as -1. A missing only_cancel reads as false.
 */
#include "api/requests/share-file.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

// Registered during static initialisation, so ShareFile and lists of it can pass through queued
// connections.
const int kShareFileTypesRegistered = registerRecordMetaTypes<ShareFile>();

} // namespace

ShareFile ShareFile::fromJsonObject(const json_t *object)
{
    ShareFile file;
    // Integer members are read through jsonGetInt64, so a value that is not an integer gives 0.
    file.id = jsonGetInt64(object, "id");
    file.creator = jsonGetInt64(object, "creator");
    file.object_name = jsonGetString(object, "object_name");
    file.object_type = qint32(jsonGetInt64(object, "object_type"));
    file.secret_level = jsonGetInt(object, "secret_level", -1);
    file.repo_id = jsonGetString(object, "repo_id");
    file.repo_name = jsonGetString(object, "repo_name");
    file.path = jsonGetString(object, "path");
    file.token = jsonGetString(object, "token");
    file.permission = jsonGetString(object, "permission");
    file.s_type = jsonGetString(object, "s_type");
    file.expire_date = jsonGetString(object, "expire_date");
    file.start_date = jsonGetString(object, "start_date");
    file.object = jsonGetInt64(object, "object");
    file.size = jsonGetInt64(object, "size");
    file.mtime = jsonGetInt64(object, "mtime");
    file.source_name = jsonGetString(object, "source_name");
    file.source_type = qint32(jsonGetInt64(object, "source_type"));
    file.source_id = jsonGetInt64(object, "source_id");
    file.owner_name = jsonGetString(object, "owner_name");
    file.owner_type = qint32(jsonGetInt64(object, "owner_type"));
    file.owner_id = jsonGetInt64(object, "owner_id");
    file.only_cancel = jsonGetBool(object, "only_cancel", false);
    return file;
}

std::vector<ShareFile> ShareFile::listFromJsonArray(const json_t *array, int flag)
{
    return jsonReadRepoArray(array, [flag](const json_t *element) {
        ShareFile file = fromJsonObject(element);
        file.list_type_zero = flag;
        return file;
    });
}

bool ShareFile::hasPermission(const QString &p) const
{
    return permissionGrants(permission, p);
}

QString ShareFile::displayName() const
{
    return pathFileName(path);
}

QString ShareFile::key() const
{
    // For example, repo "r1", path "/a" and id 7 give "r1/a7".
    return repo_id + path + QString::number(id);
}

QString ShareFile::objectKey() const
{
    // Unlike key, this leaves out id and joins object type, object and creator with no separators.
    return repo_id + path + QString::number(object_type) + QString::number(object)
           + QString::number(creator);
}
