/*
 * Builds folder keys, joined paths and the account's cache folder from strings and the settings;
 * nothing here looks at the file system.
 */
#include "file/drive-paths.h"

#include "mgr/settingmg.h"
#include "utils/paths.h"

#include <QStringBuilder>

QString DrivePaths::pathKey(const QString &repoId, const QString &path)
{
    // "a/" and "a" are one folder, with one key.
    QString inLibrary = path;
    // Trailing slashes go but a lone "/" stays: "a/" gives "r/a", "/a//" gives "r/a", and "/" or
    // "" give "r/".
    while (inLibrary.size() > 1 && inLibrary.endsWith(QLatin1Char('/')))
        inLibrary.chop(1);
    if (inLibrary.isEmpty())
        return repoId + QLatin1Char('/');
    if (!inLibrary.startsWith(QLatin1Char('/')))
        return repoId + QLatin1Char('/') + inLibrary;
    return repoId + inLibrary;
}

QString DrivePaths::joinPath(const QString &folder, const QString &name)
{
    // Built in one allocation: a listing joins a path for every entry.
    if (folder.endsWith(QLatin1Char('/')))
        return folder % name;
    return folder % QLatin1Char('/') % name;
}

QString DrivePaths::folderOf(const QString &repoPath, QString *name)
{
    QString folder;
    QString item;
    splitFolderAndName(repoPath, &folder, &item);
    if (name)
        *name = item;
    return folder;
}

bool DrivePaths::isLibraryRoot(const QString &path)
{
    return path.isEmpty() || path == QLatin1String("/");
}

QString DrivePaths::accountCacheDirOf(const Account &account)
{
    const QString root = SettingMg::instance()->fileDataDir();
    if (root.isEmpty())
        return QString();
    // E.g. a file data folder "/f" and user 7 give "/f/7/".
    return root + QLatin1Char('/') + QString::number(account.user_id) + QLatin1Char('/');
}
