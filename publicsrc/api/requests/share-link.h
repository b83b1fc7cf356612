#pragma once
// A download or upload link of a library path.

#include <QMetaType>
#include <QString>
#include <jansson.h>
#include <vector>

class ShareLink
{
public:
    enum Kind { DownloadLink = 0, UploadLink = 1 };

    qint64 user_id = 0;
    qint64 creator = 0;
    qint32 view_cnt = 0;
    qint32 l_type = 0;
    qint32 secret_level = -1;
    QString ctime;
    QString s_type; // "f" for a file, "d" for a folder
    QString token;  // the link's token: never logged
    QString repo_id;
    QString path;
    QString repo_name;
    bool only_cancel = false;
    qint32 link_kind = DownloadLink; // set by the list reader

    static ShareLink fromJsonObject(const json_t *object);
    // Elements whose repo_id is empty are left out; the kept ones get link_kind
    // kind, and upload links are always folders ("d").
    static std::vector<ShareLink> listFromJsonArray(const json_t *array, int kind);

    // The name of the linked file, or of the linked folder itself.
    QString displayName() const;
    QString key() const;
};

Q_DECLARE_METATYPE(ShareLink)
Q_DECLARE_METATYPE(std::vector<ShareLink>)
