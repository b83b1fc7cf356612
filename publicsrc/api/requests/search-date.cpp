/*
 * Reads one search hit from a reply object and answers questions about it in both of its forms.
 * With obj_name empty, the hit is the item at path; otherwise it is obj_name inside the folder
 * path. name, fullPath, folder and setName each branch on that test, and setName keeps whichever
 * form the hit has.
 */
#include "api/requests/search-date.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

#include <QFileInfo>

namespace {

const int kSearchDateTypesRegistered = registerRecordMetaTypes<SearchDate>();

const qint32 kTypeMask = 0xF000;
const qint32 kFolderType = 0x4000;
const QString root = QStringLiteral("/");

QString childOf(const QString &folder, const QString &name)
{
    // Avoids a double slash under the root: childOf("/", "a") gives "/a", and childOf("/x", "a")
    // gives "/x/a".
    return folder == root ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

SearchDate SearchDate::fromJsonObject(const json_t *object)
{
    SearchDate hit;
    hit.repo_id = jsonGetString(object, "repo_id");
    hit.path = jsonGetString(object, "path");
    hit.obj_id = jsonGetString(object, "obj_id");
    hit.obj_name = jsonGetString(object, "obj_name");
    hit.size = jsonGetInt64(object, "size");
    hit.mtime = jsonGetInt64(object, "mtime");
    hit.mode = qint32(jsonGetInt64(object, "mode"));
    hit.last_modifier = qint32(jsonGetInt64(object, "last_modifier"));
    hit.secret_level = jsonGetInt(object, "secret_level", -1);
    return hit;
}

bool SearchDate::isDir() const
{
    // The file-type bits of mode are compared with kFolderType. A mode of 0, which is what a
    // missing member reads as, is never a folder.
    return mode != 0 && (mode & kTypeMask) == kFolderType;
}

QString SearchDate::name() const
{
    return obj_name.isEmpty() ? QFileInfo(path).fileName() : obj_name;
}

QString SearchDate::fullPath() const
{
    return obj_name.isEmpty() ? path : childOf(path, obj_name);
}

QString SearchDate::folderText() const
{
    const QString holder = folder();
    // The root adds nothing, so a hit in "/" shows the bare library name.
    return repo.name + (holder == root ? QString() : holder);
}

void SearchDate::setName(const QString &newName)
{
    if (!obj_name.isEmpty())
        obj_name = newName;
    else
        path = childOf(QFileInfo(path).path(), newName);
}

QString SearchDate::folder() const
{
    return obj_name.isEmpty() ? QFileInfo(path).path() : path;
}
