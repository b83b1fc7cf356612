#pragma once
// One hit of a server search: a whole item by path, or the item obj_name inside the folder path.

#include "api/server-repo.h"

#include <QMetaType>
#include <QString>
#include <jansson.h>
#include <vector>

class SearchDate
{
public:
    QString repo_id;
    ServerRepo repo; // the hit's library, for a caller to fill
    QString path;
    QString obj_id;
    QString obj_name;
    qint64 size = 0;
    qint64 mtime = 0;
    qint32 mode = 0; // file mode bits
    qint32 last_modifier = 0;
    qint32 secret_level = -1;

    static SearchDate fromJsonObject(const json_t *object);

    bool isDir() const;
    QString name() const;
    QString fullPath() const;
    // The library name and the folder that holds the hit.
    QString folderText() const;
    void setName(const QString &newName);

private:
    QString folder() const;
};

Q_DECLARE_METATYPE(SearchDate)
Q_DECLARE_METATYPE(std::vector<SearchDate>)
