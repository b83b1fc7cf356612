#pragma once
// A file or folder the user shares privately or through a link.

#include <QMetaType>
#include <QString>
#include <jansson.h>
#include <vector>

class ShareFile
{
public:
    qint64 id = 0;
    qint64 creator = 0;
    QString object_name;
    qint32 object_type = 0;
    qint32 secret_level = -1;
    QString repo_id;
    QString repo_name;
    QString path;
    QString token; // never logged
    QString permission;
    QString s_type;
    QString expire_date;
    QString start_date;
    qint64 object = 0;
    qint64 size = 0;
    qint64 mtime = 0;
    QString source_name;
    qint32 source_type = 0;
    qint64 source_id = 0;
    QString owner_name;
    qint32 owner_type = 0;
    qint64 owner_id = 0;
    bool only_cancel = false;
    qint32 list_type_zero = 0; // set by the list reader

    static ShareFile fromJsonObject(const json_t *object);
    // Elements whose repo_id is empty are left out; the kept ones get list_type_zero flag.
    static std::vector<ShareFile> listFromJsonArray(const json_t *array, int flag);

    bool hasPermission(const QString &p) const;
    QString displayName() const;
    QString key() const;
    QString objectKey() const;
};

Q_DECLARE_METATYPE(ShareFile)
Q_DECLARE_METATYPE(std::vector<ShareFile>)
