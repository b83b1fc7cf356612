/*
 * Reads starred-file records from jansson objects, one per array element, and calls
 * registerRecordMetaTypes for StarredFile during static start.
 */
#include "api/starred-file.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

const int kStarredFileTypesRegistered = registerRecordMetaTypes<StarredFile>();

} // namespace

StarredFile StarredFile::fromJsonObject(const json_t *object)
{
    StarredFile file;
    file.repo = jsonGetString(object, "repo");
    file.repo_name = jsonGetString(object, "repo_name");
    file.path = jsonGetString(object, "path");
    file.size = jsonGetInt64(object, "size");
    file.mtime = jsonGetInt64(object, "mtime");
    // When secret_level is absent, -1 is passed, which matches the field's default.
    file.secret_level = jsonGetInt(object, "secret_level", -1);
    return file;
}

std::vector<StarredFile> StarredFile::listFromJsonArray(const json_t *array)
{
    return jsonReadArray(array, &StarredFile::fromJsonObject);
}

// Library id and path are joined with no separator, so "abc" and "/x" give "abc/x"; two records
// with the same library and path share a key.
QString StarredFile::key() const
{
    return repo + path;
}

QString StarredFile::displayName() const
{
    return pathFileName(path);
}
