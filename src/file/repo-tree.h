#pragma once
// The libraries of the current account as the drive shows them: the library
// records by id, the drive path of each library root, and the shown names.
// Not locked itself: the folder manager holds its lock around every use.

#include "api/server-repo.h"

#include <QHash>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <vector>

// A shown name that had to be told apart from an earlier library's name.
struct ShownNameRecord {
    QString repoId;
    QString serverName;
    QString shownName;
};

class RepoTree
{
public:
    static const QString kComputerFolder;
    static const QString kDriveFolder;
    // The longest drive path that can name an item: the drive's folders, a
    // library's shown name and a path the file system could hold.
    static constexpr int kMaxDrivePath = 8 * 1024;

    // The translated type folder of a library type; empty below 0.
    static QString typeFolderName(qint32 repoType);
    // Splits a drive path ("\" counts as "/") into the key of its library root
    // (the first four components) and the path inside the library, which
    // begins with "/" and holds no doubled separator. -1 when there are fewer
    // than four components, else 0.
    static int splitDrivePath(const QString &drivePath, QString *libraryKey, QString *repoPath);
    // A library's name as one component of a drive path: "/" and "\", which
    // would end the component there and lead into another library, show as
    // "／" and "＼" (their full-width forms).
    static QString ownShownName(const QString &serverName);

    // Rebuilds the tree from a library list in server order; no two library
    // roots share a drive path. Libraries with ids that are not plain ids are
    // left out. Heads already seen are kept.
    void rebuild(const std::vector<ServerRepo> &list);
    // Forgets the libraries; shown names stay remembered.
    void clear();
    void setDrivePathMap(const QHash<QString, QString> &map);

    QString idForLibraryKey(const QString &libraryKey) const;
    bool contains(const QString &repoId) const;
    // A copy; a default record for an unknown id.
    ServerRepo repo(const QString &repoId) const;
    // Copies with status 1, in id order: below 0 every library; 0 to 2 that
    // type; 3 types 3 and above; none for other values.
    QMap<QString, ServerRepo> reposOfType(qint32 type) const;
    // Stores the head; true when it differed from the one seen before.
    bool updateHead(const QString &repoId, const QString &headCommitId);

private:
    static QString bracketedName(const ServerRepo &repo, const QString &prefix,
                                 const QHash<QString, QString> &taken);

    QMap<QString, QSharedPointer<ServerRepo>> libraries;
    QHash<QString, QString> drivePaths;
    QHash<QString, ShownNameRecord> shownNames;
};
