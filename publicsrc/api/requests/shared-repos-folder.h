#pragma once
// A library or folder the user has shared with others.

#include <QMetaType>
#include <QString>
#include <jansson.h>
#include <vector>

struct VirtualRepoInfo {
    QString origin_repo_id;
    QString path;
    QString name;
    QString desc;
};

class SharedReposFolder
{
public:
    qint64 share_id = 0;
    QString repo_id;
    QString name;
    QString desc;
    qint64 mtime = 0;
    bool encrypted = false;
    QString permission;
    bool is_virtual = false;
    qint64 object_id = 0;
    qint32 object_type = 0;
    QString object_name;
    QString start_date;
    QString expire_date;
    bool only_cancel = false;
    VirtualRepoInfo virtual_repo; // filled by the shared-libraries request only

    // Without the virtual-library part.
    static SharedReposFolder fromJsonObject(const json_t *object);
    // Elements whose repo_id is empty are left out; the virtual parts stay empty.
    static std::vector<SharedReposFolder> listFromJsonArray(const json_t *array);
    // The virtual-library part of a reply element: its "virtual_repo" object.
    static VirtualRepoInfo virtualRepoFromJsonObject(const json_t *object);

    bool hasPermission(const QString &p) const;
};

Q_DECLARE_METATYPE(SharedReposFolder)
Q_DECLARE_METATYPE(std::vector<SharedReposFolder>)
