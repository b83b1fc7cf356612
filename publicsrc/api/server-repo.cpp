/*
 * Turns server replies about libraries and folder entries, given as jansson objects or
 * QVariantMaps, into ServerRepo and ListFilesInfo records, and writes a folder entry to and from a
 * compact JSON form with two-letter keys. Each reader copies one mtime into all three timestamps,
 * except the compact reader, and sets attributes to 16 for folders and libraries or 32 for files.
 * ServerRepo also merges permission letters from several sources, keeping each source's letters
 * under a key, and picks an icon from its encrypted and readable flags.
 */
#include "api/server-repo.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

#include <QDir>
#include <cstdlib>

namespace {

const qint32 kDirectoryAttribute = 16;
const qint32 kArchiveAttribute = 32;

// Lets the records and their lists travel through queued connections.
const int kServerRepoTypesRegistered = [] {
    qRegisterMetaType<ServerRepo>("ServerRepo");
    qRegisterMetaType<ListFilesInfo>("ListFilesInfo");
    qRegisterMetaType<std::vector<ServerRepo>>("std::vector<ServerRepo>");
    qRegisterMetaType<std::vector<ListFilesInfo>>("std::vector<ListFilesInfo>");
    return 0;
}();

// Most readers get only one time value, so ctime and atime are set equal to mtime.
void setTimes(ServerRepo &repo, qint64 mtime)
{
    repo.mtime = mtime;
    repo.ctime = mtime;
    repo.atime = mtime;
}

// Only the exact type "file" counts as a file; "dir", "repo" and any unknown type get the folder
// attribute.
qint32 attributesForType(const QString &objectType)
{
    return objectType == QLatin1String("file") ? kArchiveAttribute : kDirectoryAttribute;
}

// A missing key gives -1, while a key whose value cannot be read as a number gives 0 through
// toInt.
qint32 secretLevelOf(const QVariantMap &map)
{
    return map.contains("secret_level") ? map.value("secret_level").toInt() : -1;
}

// The string is built from the UTF-8 bytes with their explicit length, so embedded NUL characters
// survive; json_object_set_new takes over the new reference.
void setMemberText(json_t *object, const char *key, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    json_object_set_new(object, key, json_stringn(utf8.constData(), size_t(utf8.size())));
}

} // namespace

ServerRepo ServerRepo::fromJsonObject(const json_t *object, json_error_t *, bool *ok)
{
    // The record is still built when object is not a JSON object, so *ok is the only sign that the
    // element was bad.
    if (ok)
        *ok = json_is_object(object);
    ServerRepo repo;
    repo.id = jsonGetString(object, "id");
    repo.name = jsonGetString(object, "name");
    repo.description = jsonGetString(object, "desc");
    setTimes(repo, jsonGetInt64(object, "mtime"));
    repo.size = jsonGetInt64(object, "size");
    repo.secretLevel = qint32(jsonGetInt64(object, "secret_level", -1));
    repo.encrypted = jsonGetBool(object, "encrypted", false);
    repo.objectType = QStringLiteral("repo");
    repo.attributes = kDirectoryAttribute;
    repo.repoType = qint32(jsonGetInt64(object, "type"));
    repo.permission = jsonGetString(object, "permission");
    // readable needs an 'r' and no "-r" sequence: "r" and "rw" give true, while "-r" gives false.
    repo.readable = repo.permission.contains('r') && !repo.permission.contains("-r");
    repo.isVirtual = jsonGetBool(object, "virtual", false);
    repo.sourceType = qint32(jsonGetInt64(object, "source_type"));
    repo.sourceId = jsonGetInt64(object, "source_id");
    repo.sourceName = jsonGetString(object, "source_name");
    repo.ownerId = jsonGetInt64(object, "owner_id");
    repo.ownerType = qint32(jsonGetInt64(object, "owner_type"));
    repo.ownerName = jsonGetString(object, "owner_name");
    return repo;
}

std::vector<ServerRepo> ServerRepo::listFromJsonArray(const json_t *array, json_error_t *error, bool *ok)
{
    // Starts true and turns false only when some element fails; a non-array has size 0 in jansson,
    // so it yields an empty list with *ok still true.
    if (ok)
        *ok = true;
    std::vector<ServerRepo> repos;
    const size_t count = json_array_size(array);
    for (size_t i = 0; i < count; ++i) {
        bool elementOk = false;
        // Each element gets its own flag, so bad elements are dropped instead of being added as
        // default records.
        ServerRepo repo = fromJsonObject(json_array_get(array, i), error, &elementOk);
        if (elementOk)
            repos.push_back(repo);
        else if (ok)
            *ok = false;
    }
    return repos;
}

// Reads the library-listing map form, where the type comes from "type"; unlike fromJsonObject, it
// leaves repoType, readable, isVirtual and all source and owner fields at their defaults.
ServerRepo ServerRepo::fromRepoMap(const QVariantMap &map)
{
    ServerRepo repo;
    repo.id = map.value("id").toString();
    repo.name = map.value("name").toString();
    repo.encrypted = map.value("encrypted").toBool();
    repo.objectType = map.value("type").toString();
    setTimes(repo, map.value("mtime").toLongLong());
    repo.size = map.value("size").toLongLong();
    repo.permission = map.value("permission").toString();
    repo.description = map.value("desc").toString();
    repo.dirCount = map.value("dir_count").toInt();
    repo.fileCount = map.value("file_count").toInt();
    repo.secretLevel = secretLevelOf(map);
    repo.attributes = kDirectoryAttribute;
    return repo;
}

// Reads the reply for a newly created library, keyed repo_id and repo_name, with its creator taken
// as both source and owner.
ServerRepo ServerRepo::fromNewRepoMap(const QVariantMap &map)
{
    ServerRepo repo;
    repo.id = map.value("repo_id").toString();
    repo.name = map.value("repo_name").toString();
    repo.encrypted = map.value("encrypted").toBool();
    repo.objectType = QStringLiteral("repo");
    // user_id is read as an unsigned 32-bit value and widened into the qint64 fields.
    repo.sourceId = map.value("user_id").toUInt();
    repo.ownerId = repo.sourceId;
    repo.sourceType = 0;
    repo.ownerType = 0;
    repo.repoType = 0;
    repo.secretLevel = secretLevelOf(map);
    repo.attributes = kDirectoryAttribute;
    return repo;
}

bool ServerRepo::hasPermission(const QString &letter) const
{
    return permissionGrants(permission, letter);
}

// Records the letters a source grants under its key and returns true only when permission gains at
// least one new letter. On the first call, the current permission is stored under ownPermissionKey
// first, so the library's own rights stay among the sources.
bool ServerRepo::addPermission(const QString &key, const QString &letters)
{
    if (permissionSources.isEmpty())
        permissionSources.append(qMakePair(ownPermissionKey(), permission));
    // A key already present is replaced: its old pair is removed and the new one is appended at
    // the end. Letters it granted earlier stay in permission, because this method only adds
    // letters.
    for (int i = 0; i < permissionSources.size(); ++i) {
        if (permissionSources.at(i).first == key) {
            permissionSources.removeAt(i);
            break;
        }
    }
    permissionSources.append(qMakePair(key, letters));

    bool added = false;
    // For example, permission "r" with letters "rw" appends 'w' and returns true; calling again
    // with "r" returns false.
    for (const QChar letter : letters) {
        if (!permission.contains(letter)) {
            permission.append(letter);
            added = true;
        }
    }
    return added;
}

QString ServerRepo::ownPermissionKey() const
{
    return shareSourceKey(id, sourceType, sourceId, sourceName, ownerType, ownerId, ownerName);
}

QString ServerRepo::iconPath() const
{
    // encrypted is checked first, so an encrypted library that is also readable shows the
    // encrypted icon.
    if (encrypted)
        return QStringLiteral(":/images/encrypted-repo.png");
    if (readable)
        return QStringLiteral(":/images/readonly-repo.png");
    return QStringLiteral(":/images/repo.png");
}

QIcon ServerRepo::icon() const
{
    return QIcon(iconPath());
}

QPixmap ServerRepo::pixmap() const
{
    return QPixmap(iconPath());
}

// Unlike ServerRepo::fromJsonObject, this keeps objectType from the reply and derives attributes
// from it; the description is read only for entries of type "repo", and listFlag is cleared.
ListFilesInfo ListFilesInfo::fromJsonObject(const json_t *object, bool *ok)
{
    if (ok)
        *ok = json_is_object(object);
    ListFilesInfo info;
    info.path = jsonGetString(object, "path");
    info.name = jsonGetString(object, "name");
    info.id = jsonGetString(object, "id");
    info.objectType = jsonGetString(object, "type");
    info.secretLevel = qint32(jsonGetInt64(object, "secret_level", -1));
    setTimes(info, jsonGetInt64(object, "mtime"));
    info.size = jsonGetInt64(object, "size");
    if (info.objectType == QLatin1String("repo"))
        info.description = jsonGetString(object, "desc");
    info.listFlag = false;
    info.attributes = attributesForType(info.objectType);
    return info;
}

ListFilesInfo ListFilesInfo::fromVariantMap(const QVariantMap &map)
{
    ListFilesInfo info;
    info.name = map.value("name").toString();
    info.id = map.value("id").toString();
    info.objectType = map.value("type").toString();
    info.secretLevel = secretLevelOf(map);
    setTimes(info, map.value("mtime").toInt());
    // Size is set only for files, so folders keep 0.
    if (info.objectType == QLatin1String("file"))
        info.size = map.value("size").toInt();
    info.attributes = attributesForType(info.objectType);
    return info;
}

// Reads the form that toCompactJson writes, with its two-letter keys; here the three times are
// read separately instead of being copied from mtime, and op is read too.
ListFilesInfo ListFilesInfo::fromCompactJson(const json_t *object)
{
    ListFilesInfo info;
    info.name = jsonGetString(object, "na");
    info.objectType = jsonGetString(object, "ty");
    info.path = jsonGetString(object, "pa");
    info.id = jsonGetString(object, "fi");
    info.mtime = jsonGetInt64(object, "mt");
    info.atime = jsonGetInt64(object, "at");
    info.ctime = jsonGetInt64(object, "ct");
    info.size = jsonGetInt64(object, "sz");
    info.op = qint32(jsonGetInt64(object, "op"));
    info.attributes = attributesForType(info.objectType);
    return info;
}

// Sizes, the three times and op are written as integers and the four texts as strings; json_dumps
// with flags 0 gives compact output in a malloc'd buffer, which is freed once it has been copied
// into the QString, and then the object is released.
QString ListFilesInfo::toCompactJson() const
{
    json_t *object = json_object();
    json_object_set_new(object, "sz", json_integer(size));
    json_object_set_new(object, "at", json_integer(atime));
    json_object_set_new(object, "ct", json_integer(ctime));
    json_object_set_new(object, "mt", json_integer(mtime));
    json_object_set_new(object, "op", json_integer(op));
    setMemberText(object, "na", name);
    setMemberText(object, "ty", objectType);
    setMemberText(object, "pa", path);
    setMemberText(object, "fi", id);
    char *text = json_dumps(object, 0);
    const QString result = QString::fromUtf8(text);
    std::free(text);
    json_decref(object);
    return result;
}

QString ListFilesInfo::localFilePath() const
{
    // Joins localDir and name with the native separator: "C:\data" and "a.txt" give
    // "C:\data\a.txt" on Windows.
    return localDir + QDir::separator() + name;
}

QString ListFilesInfo::entryPath() const
{
    return path;
}
