#pragma once
// What one commit of a library changed.

#include <QMetaType>
#include <QPair>
#include <QString>
#include <jansson.h>
#include <vector>

class CommitDetails
{
public:
    std::vector<QString> added_files;
    std::vector<QString> deleted_files;
    std::vector<QString> modified_files;
    std::vector<QString> added_dirs;
    std::vector<QString> deleted_dirs;
    // The two paths of each renamed item, in the order the server lists them.
    std::vector<QPair<QString, QString>> renamed_files;

    static CommitDetails fromJsonObject(const json_t *object);
};

Q_DECLARE_METATYPE(CommitDetails)
