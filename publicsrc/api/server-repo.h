#pragma once
// What the server says about one library (ServerRepo) and one folder entry
// (ListFilesInfo). Plain values, copied freely, also between threads.

#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QPixmap>
#include <QString>
#include <QVariantMap>
#include <jansson.h>
#include <vector>

class ServerRepo
{
public:
    bool flag = false;
    QString id;
    QString name;
    QString headCommitId; // kept by the folder manager, never read from JSON
    QString description;
    qint64 mtime = 0; // seconds since 1970
    qint64 ctime = 0;
    qint64 atime = 0;
    qint32 secretLevel = -1;
    qint32 status = 0; // drive status of the item
    qint32 attributes = -1; // file attribute values: 16 folder, 32 file
    qint64 size = 0;
    bool encrypted = false;
    bool readable = false;
    bool isVirtual = false;
    QString objectType; // "repo", "file" or "dir"
    qint32 repoType = 0; // 0 own, 1 personal share, 2 group, 3 department, 4-5 indirect department
    QString permission;
    qint32 sourceType = 0;
    qint64 sourceId = 0;
    QString sourceName;
    qint64 ownerId = 0;
    qint32 ownerType = 0;
    QString ownerName;
    qint32 dirCount = 0;
    qint32 fileCount = 0;
    QList<QPair<QString, QString>> permissionSources;

    // One library of the library list. *ok (when given) turns false when
    // the value is not a JSON object; the record is then a default library.
    static ServerRepo fromJsonObject(const json_t *object, json_error_t *error, bool *ok = nullptr);
    // One record per object element, in array order; a value that is not an
    // array gives an empty list. Elements that are not objects are skipped
    // and make *ok (when given) false.
    static std::vector<ServerRepo> listFromJsonArray(const json_t *array, json_error_t *error,
                                                     bool *ok = nullptr);
    static ServerRepo fromRepoMap(const QVariantMap &map);
    static ServerRepo fromNewRepoMap(const QVariantMap &map);

    bool hasPermission(const QString &letter) const;
    bool addPermission(const QString &key, const QString &letters);
    QString ownPermissionKey() const;
    QIcon icon() const;
    QPixmap pixmap() const;

private:
    QString iconPath() const;
};

class ListFilesInfo : public ServerRepo
{
public:
    qint32 op = 0;
    bool extraFlag = false;
    QString path; // inside the library
    bool listFlag = false;
    QString localDir;
    QString parentDir; // the folder that was listed
    QString repoId;
    QString spareText;

    // One folder entry. *ok (when given) turns false when the value is not a
    // JSON object; the record then keeps its defaults.
    static ListFilesInfo fromJsonObject(const json_t *object, bool *ok = nullptr);
    static ListFilesInfo fromVariantMap(const QVariantMap &map);
    static ListFilesInfo fromCompactJson(const json_t *object);
    QString toCompactJson() const;
    QString localFilePath() const;
    QString entryPath() const;
};

Q_DECLARE_METATYPE(ServerRepo)
Q_DECLARE_METATYPE(ListFilesInfo)
Q_DECLARE_METATYPE(std::vector<ServerRepo>)
Q_DECLARE_METATYPE(std::vector<ListFilesInfo>)
