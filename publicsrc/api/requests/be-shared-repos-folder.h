#pragma once
// A library or folder that others have shared with the user.

#include <QMetaType>
#include <QString>
#include <jansson.h>
#include <vector>

class BeSharedReposFolder
{
public:
    qint64 share_id = 0;
    QString repo_id;
    QString name;
    QString desc;
    qint64 last_modified = 0;
    bool encrypted = false;
    QString permission;
    bool is_virtual = false;
    qint64 owner_id = 0;
    qint32 owner_type = 0;
    QString owner_name;
    qint64 source_id = 0;
    qint32 source_type = 0;
    QString source_name;
    QString expire_date;
    QString start_date;
    qint64 type = 0;

    static BeSharedReposFolder fromJsonObject(const json_t *object);
    // Elements whose repo_id is empty are left out.
    static std::vector<BeSharedReposFolder> listFromJsonArray(const json_t *array);

    bool hasPermission(const QString &p) const;
    // The library id with a digest of where the share comes from and who owns it.
    QString key() const;
};

Q_DECLARE_METATYPE(BeSharedReposFolder)
Q_DECLARE_METATYPE(std::vector<BeSharedReposFolder>)
