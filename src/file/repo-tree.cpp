/*
 * Holds the library records by id, the map from each library root's key to its id, and the
 * bracketed shown names remembered across lists. A key is made of the two fixed folders, the type
 * folder and a shown name. rebuild fills all three: it gives every listed library a key in three
 * passes, then replaces the records and keys at once and carries head commits over by id. The
 * lookups only read these maps, and updateHead writes into the shared record. clear keeps
 * shownNames, so a later rebuild can hand out the same bracketed names again.
 */
#include "file/repo-tree.h"

#include "file/path-guard.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>
#include <QStringList>

const QString RepoTree::kComputerFolder = QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
const QString RepoTree::kDriveFolder = QStringLiteral("::{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}");

QString RepoTree::typeFolderName(qint32 repoType)
{
    if (repoType < 0)
        return QString();
    static const char *const names[] = {
        QT_TRANSLATE_NOOP("QObject", "My Repositories"),
        QT_TRANSLATE_NOOP("QObject", "Private Share"),
        QT_TRANSLATE_NOOP("QObject", "Group Repositories"),
        QT_TRANSLATE_NOOP("QObject", "Department Repositories"),
    };
    // Every type above 3 takes the last name: type 7 reads as index 3.
    return QCoreApplication::translate("QObject", names[qMin(repoType, 3)]);
}

int RepoTree::splitDrivePath(const QString &drivePath, QString *libraryKey, QString *repoPath)
{
    QString path = drivePath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'));
    // The first four components are the two fixed folders, the type folder and the shown name,
    // just as libraryKey builds them. With "A/B/T/N/x//y/" the key is "A/B/T/N" and the path is
    // "/x/y"; "A/B/T/N" alone gives "/".
    if (parts.size() < 4)
        return -1;
    *libraryKey = parts.mid(0, 4).join(QLatin1Char('/'));
    QString inLibrary = QLatin1Char('/') + parts.mid(4).join(QLatin1Char('/'));
    // No name is empty: "a//b" is the item "a/b", with one task and one cache entry.
    while (inLibrary.contains(QLatin1String("//")))
        inLibrary.replace(QLatin1String("//"), QLatin1String("/"));
    // Nor does a trailing separator name another folder: "a/" is "a".
    if (inLibrary.size() > 1 && inLibrary.endsWith(QLatin1Char('/')))
        inLibrary.chop(1);
    *repoPath = inLibrary;
    return 0;
}

QString RepoTree::ownShownName(const QString &serverName)
{
    QString shown = serverName;
    // Only the two separators are swapped, so a name that holds neither shows unchanged.
    shown.replace(QLatin1Char('/'), QChar(0xFF0F));
    shown.replace(QLatin1Char('\\'), QChar(0xFF3C));
    return shown;
}

namespace {

QString libraryKey(const QString &prefix, const ServerRepo &repo, const QString &shownName)
{
    return prefix + QLatin1Char('/') + RepoTree::typeFolderName(repo.repoType) + QLatin1Char('/') + shownName;
}

} // namespace

// "%1[%2]" with the id's first 8 characters, or more where that drive path is
// taken already; past the whole id a counter follows.
QString RepoTree::bracketedName(const ServerRepo &repo, const QString &prefix,
                                const QHash<QString, QString> &taken)
{
    // For a 36-character id, the tags run through its first 8, 9 and so on up to 36 characters,
    // then id-2, id-3 and onward. A tag ending in '-' is passed over for the next length. The loop
    // ends at the first key that taken does not hold.
    for (int length = qMin(8, repo.id.size());; ++length) {
        const QString tag = length <= repo.id.size()
            ? repo.id.left(length)
            : repo.id + QLatin1Char('-') + QString::number(length - repo.id.size() + 1);
        if (tag.endsWith(QLatin1Char('-')))
            continue;
        const QString shown = QStringLiteral("%1[%2]").arg(ownShownName(repo.name), tag);
        if (!taken.contains(libraryKey(prefix, repo, shown)))
            return shown;
    }
}

// Every library root gets a drive path of its own. Names remembered from
// earlier lists come first, so that no library, whatever it is called, takes
// the path that another one shows; then own names (without separators), the
// first in list order where several share one; the rest get their id in
// brackets, remembered.
void RepoTree::rebuild(const std::vector<ServerRepo> &list)
{
    const QString prefix = kComputerFolder + QLatin1Char('/') + kDriveFolder;
    std::vector<QSharedPointer<ServerRepo>> listed;
    for (const ServerRepo &repo : list) {
        if (!PathGuard::isRepoId(repo.id)) {
            qDebug() << "library with an unusable id left out:" << repo.name;
            continue;
        }
        listed.emplace_back(new ServerRepo(repo));
        // A remembered name holds only while the server name stays the one it was made for, so a
        // renamed library loses it here.
        const auto recorded = shownNames.constFind(repo.id);
        if (recorded != shownNames.constEnd() && recorded->serverName != repo.name)
            shownNames.remove(repo.id);
    }
    QHash<QString, QString> newDrivePaths;
    // The first library to claim a key keeps it. A successful claim also sets the listed copy's
    // name to the shown name.
    const auto claim = [&](ServerRepo &repo, const QString &shown) {
        const QString key = libraryKey(prefix, repo, shown);
        if (newDrivePaths.contains(key))
            return false;
        newDrivePaths.insert(key, repo.id);
        repo.name = shown;
        return true;
    };
    std::vector<ServerRepo *> unnamed;
    for (const QSharedPointer<ServerRepo> &repo : listed) {
        const auto recorded = shownNames.constFind(repo->id);
        // The first pass places remembered names, so a library that showed a bracketed name keeps
        // it before any own name can take that key.
        if (recorded == shownNames.constEnd() || !claim(*repo, recorded->shownName))
            unnamed.push_back(repo.data());
    }
    QSet<QString> ownNamesShown;
    std::vector<ServerRepo *> bracketed;
    for (ServerRepo *repo : unnamed) {
        const QString own = ownShownName(repo->name);
        // The set spans type folders, so two libraries with the same name are told apart even
        // where their keys would differ. The library that wins drops any remembered name.
        if (!ownNamesShown.contains(own) && claim(*repo, own)) {
            ownNamesShown.insert(own);
            shownNames.remove(repo->id);
        } else {
            bracketed.push_back(repo);
        }
    }
    for (ServerRepo *repo : bracketed) {
        // The tag is checked against the keys claimed so far, so this claim succeeds. The tag is
        // also remembered for the first pass of the next rebuild.
        const QString shown = bracketedName(*repo, prefix, newDrivePaths);
        shownNames.insert(repo->id, ShownNameRecord{repo->id, repo->name, shown});
        claim(*repo, shown);
    }
    QMap<QString, QSharedPointer<ServerRepo>> newLibraries;
    for (const QSharedPointer<ServerRepo> &repo : listed) {
        const auto old = libraries.constFind(repo->id);
        // A head seen before survives the new list, so updateHead compares against it.
        if (old != libraries.constEnd())
            repo->headCommitId = (*old)->headCommitId;
        newLibraries.insert(repo->id, repo);
    }
    libraries = newLibraries;
    drivePaths = newDrivePaths;
}

void RepoTree::clear()
{
    libraries.clear();
    drivePaths.clear();
}

void RepoTree::setDrivePathMap(const QHash<QString, QString> &map)
{
    drivePaths = map;
}

QString RepoTree::idForLibraryKey(const QString &libraryKey) const
{
    return drivePaths.value(libraryKey);
}

bool RepoTree::contains(const QString &repoId) const
{
    return libraries.contains(repoId);
}

ServerRepo RepoTree::repo(const QString &repoId) const
{
    const auto found = libraries.constFind(repoId);
    return found == libraries.constEnd() ? ServerRepo() : **found;
}

QMap<QString, ServerRepo> RepoTree::reposOfType(qint32 type) const
{
    QMap<QString, ServerRepo> result;
    if (type > 3)
        return result;
    for (const QSharedPointer<ServerRepo> &repo : libraries) {
        // Type 3 gathers every type from 3 up, and a negative type takes every library.
        const bool wanted = type < 0 || (type == 3 ? repo->repoType >= 3 : repo->repoType == type);
        if (!wanted)
            continue;
        ServerRepo copy = *repo;
        copy.status = 1;
        result.insert(copy.id, copy);
    }
    return result;
}

bool RepoTree::updateHead(const QString &repoId, const QString &headCommitId)
{
    const auto found = libraries.find(repoId);
    // An unknown id stores nothing and reports no change.
    if (found == libraries.end() || (*found)->headCommitId == headCommitId)
        return false;
    (*found)->headCommitId = headCommitId;
    return true;
}
