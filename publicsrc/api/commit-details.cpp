#include "api/commit-details.h"

#include "api/requests/request-helpers.h"

namespace {

const int kCommitDetailsTypesRegistered = qRegisterMetaType<CommitDetails>();

// The text of the string element at index; empty when there is none or it is no string.
QString jsonArrayString(const json_t *array, size_t index)
{
    const json_t *element = json_array_get(array, index);
    return json_is_string(element) ? QString::fromUtf8(json_string_value(element)) : QString();
}

std::vector<QString> jsonStringList(const json_t *object, const char *key)
{
    const json_t *array = json_object_get(object, key);
    std::vector<QString> texts;
    for (size_t i = 0; i < json_array_size(array); ++i)
        texts.push_back(jsonArrayString(array, i));
    return texts;
}

} // namespace

CommitDetails CommitDetails::fromJsonObject(const json_t *object)
{
    CommitDetails details;
    details.added_files = jsonStringList(object, "added_files");
    details.deleted_files = jsonStringList(object, "deleted_files");
    details.modified_files = jsonStringList(object, "modified_files");
    details.added_dirs = jsonStringList(object, "added_dirs");
    details.deleted_dirs = jsonStringList(object, "deleted_dirs");
    // A flat list taken two at a time; an odd last one pairs with an empty text.
    const json_t *renamed = json_object_get(object, "renamed_files");
    for (size_t i = 0; i < json_array_size(renamed); i += 2)
        details.renamed_files.emplace_back(jsonArrayString(renamed, i),
                                           jsonArrayString(renamed, i + 1));
    return details;
}
