#pragma once
// One commit of a file's or a library's history, with its two readers.

#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <jansson.h>
#include <vector>

struct HistoryInfo {
    qint64 revFileSize = 0;
    qint64 ctime = 0;
    qint64 version = 0;
    bool newMerge = false;
    bool conflict = false;
    QString repoId;
    QString creatorName;
    QString creator;
    QString rootId;
    QString revRenamedOldPath;
    QString parentId;
    QString desc;
    QString id;
    QString revFileId;
    QString secondParentId;
};

Q_DECLARE_METATYPE(HistoryInfo)
Q_DECLARE_METATYPE(std::vector<HistoryInfo>)

// One element of a history reply's "commits".
HistoryInfo historyInfoFromJson(const json_t *object);
HistoryInfo historyInfoFromMap(const QVariantMap &map);
// Every element of the reply's "commits", in order; none when it is not an array.
std::vector<HistoryInfo> historyListFromJson(const json_t *reply);
