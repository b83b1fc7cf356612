#pragma once
// Paths inside a library and the keys the drive's folders go by: a folder's
// key, a name joined to its folder, the folder of an item, the account's
// cache folder. Mapping a drive path to an item needs the library tree,
// which the folder manager keeps and guards (FolderMgr::mapItem).
//
// No state of its own; any thread.

#include "mgr/account.h"

#include <QString>

// An item inside a library, as a drive path names it.
struct DriveItem
{
    QString repoId;
    QString repoPath; // begins with "/"
    QString localPath;
};

class DrivePaths
{
public:
    // The key of a folder in every per-folder map: the library id, then the
    // path with one "/" in front and none at the end ("a", "/a" and "/a/"
    // are one folder; "" and "/" the library's top).
    static QString pathKey(const QString &repoId, const QString &path);
    // name in folder, with one "/" between them.
    static QString joinPath(const QString &folder, const QString &name);
    // The folder that holds an item ("/" at the top), and the item's name.
    static QString folderOf(const QString &repoPath, QString *name = nullptr);
    static bool isLibraryRoot(const QString &path);
    // The account's own cache folder, ending in "/"; empty when there is
    // none. Below it lie the local copies, by library id and path.
    static QString accountCacheDirOf(const Account &account);
};
