/*
 * Builds HistoryInfo records, one per commit, from either a jansson object or a QVariantMap, and
 * reads a reply's commit list. The two builders read the same keys, but only the map builder sets
 * conflict and newMerge. The JSON builder reads numbers as 64-bit, while the map builder reads
 * them through toInt.
 */
#include "api/requests/history-info.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

// conflict and newMerge are not read here and keep their defaults.
HistoryInfo historyInfoFromJson(const json_t *object)
{
    HistoryInfo info;
    info.creator = jsonGetString(object, "creator");
    info.creatorName = jsonGetString(object, "creator_name");
    info.desc = jsonGetString(object, "desc");
    info.id = jsonGetString(object, "id");
    info.parentId = jsonGetString(object, "parent_id");
    info.repoId = jsonGetString(object, "repo_id");
    info.revFileId = jsonGetString(object, "rev_file_id");
    info.revRenamedOldPath = jsonGetString(object, "rev_renamed_old_path");
    info.rootId = jsonGetString(object, "root_id");
    info.secondParentId = jsonGetString(object, "second_parent_id");
    info.ctime = jsonGetInt64(object, "ctime");
    info.revFileSize = jsonGetInt64(object, "rev_file_size");
    // The key is "verson", the same as in the map builder.
    info.version = jsonGetInt64(object, "verson");
    return info;
}

// Absent keys give empty strings, 0 and false.
HistoryInfo historyInfoFromMap(const QVariantMap &map)
{
    HistoryInfo info;
    info.creator = map.value(QStringLiteral("creator")).toString();
    info.creatorName = map.value(QStringLiteral("creator_name")).toString();
    info.desc = map.value(QStringLiteral("desc")).toString();
    info.id = map.value(QStringLiteral("id")).toString();
    info.parentId = map.value(QStringLiteral("parent_id")).toString();
    info.repoId = map.value(QStringLiteral("repo_id")).toString();
    info.revFileId = map.value(QStringLiteral("rev_file_id")).toString();
    info.revRenamedOldPath = map.value(QStringLiteral("rev_renamed_old_path")).toString();
    info.rootId = map.value(QStringLiteral("root_id")).toString();
    info.secondParentId = map.value(QStringLiteral("second_parent_id")).toString();
    // ctime, the file size and the version pass through toInt, so they are held as int values
    // before being stored.
    info.ctime = map.value(QStringLiteral("ctime")).toInt();
    info.revFileSize = map.value(QStringLiteral("rev_file_size")).toInt();
    info.version = map.value(QStringLiteral("verson")).toInt();
    // These two flags are read only by this builder.
    info.conflict = map.value(QStringLiteral("conflict")).toBool();
    info.newMerge = map.value(QStringLiteral("new_merge")).toBool();
    return info;
}

std::vector<HistoryInfo> historyListFromJson(const json_t *reply)
{
    // Each element of the reply's commits array becomes one HistoryInfo.
    return jsonReadArray(json_object_get(reply, "commits"), historyInfoFromJson);
}
