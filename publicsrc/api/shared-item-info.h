#pragma once
// One share as the server describes it; no request reads it.

#include <QMetaType>
#include <QString>
#include <jansson.h>
#include <vector>

class SharedItemInfo
{
public:
    QString repo_id;
    QString s_type;
    QString permission;
    QString token;
    QString path;
    QString reserved_text; // never read from JSON
    QString repo_name;
    QString repo_desc;
    QString share_type;
    bool encrypted = false; // read as an integer: JSON true counts as 0
    bool enc_version = false;
    qint64 last_modified = 0;
    bool is_virtual = false;
    qint32 group_id = 0;
    QString expire_date;
    QString file_or_dir;
    qint32 list_flag = 0; // the flag given to the reader
    qint32 view_cnt = 0;
    bool list_flag_set = false;
    qint64 shared_id = 0;
    qint64 user_id = 0;
    qint32 user_type = 0;
    QString user_name;

    static SharedItemInfo fromJsonObject(const json_t *object, int flag);
    // Elements whose repo_id is empty are left out.
    static std::vector<SharedItemInfo> listFromJsonArray(const json_t *array, int flag);

    QString displayName() const;
};

Q_DECLARE_METATYPE(SharedItemInfo)
