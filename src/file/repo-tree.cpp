#include "file/repo-tree.h"

#include "file/path-guard.h"

#include <QCoreApplication>
#include <QDebug>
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
    return QCoreApplication::translate("QObject", names[qMin(repoType, 3)]);
}

int RepoTree::splitDrivePath(const QString &drivePath, QString *libraryKey, QString *repoPath)
{
    QString path = drivePath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 4)
        return -1;
    *libraryKey = parts.mid(0, 4).join(QLatin1Char('/'));
    QString inLibrary = QLatin1Char('/') + parts.mid(4).join(QLatin1Char('/'));
    // No name is empty: "a//b" is the item "a/b", with one task and one cache entry.
    while (inLibrary.contains(QLatin1String("//")))
        inLibrary.replace(QLatin1String("//"), QLatin1String("/"));
    *repoPath = inLibrary;
    return 0;
}

QString RepoTree::shownNameFor(const ServerRepo &repo, QHash<QString, bool> *shownNow)
{
    const auto recorded = shownNames.constFind(repo.id);
    if (recorded != shownNames.constEnd()) {
        if (recorded->serverName == repo.name)
            return recorded->shownName;
        shownNames.remove(repo.id);
    }
    if (shownNow->contains(repo.name)) {
        const QString shown = QStringLiteral("%1[%2]").arg(repo.name, repo.id.left(8));
        shownNames.insert(repo.id, ShownNameRecord{repo.id, repo.name, shown});
        return shown;
    }
    shownNow->insert(repo.name, true);
    return repo.name;
}

void RepoTree::rebuild(const std::vector<ServerRepo> &list)
{
    const QString prefix = kComputerFolder + QLatin1Char('/') + kDriveFolder;
    QMap<QString, QSharedPointer<ServerRepo>> newLibraries;
    QHash<QString, QString> newDrivePaths;
    QHash<QString, bool> shownNow;
    for (const ServerRepo &listed : list) {
        if (!PathGuard::isRepoId(listed.id)) {
            qDebug() << "library with an unusable id left out:" << listed.name;
            continue;
        }
        QSharedPointer<ServerRepo> copy(new ServerRepo(listed));
        copy->name = shownNameFor(listed, &shownNow);
        const QString key = prefix + QLatin1Char('/') + typeFolderName(copy->repoType)
            + QLatin1Char('/') + copy->name;
        newDrivePaths.insert(key, copy->id);
        const auto old = libraries.constFind(copy->id);
        if (old != libraries.constEnd())
            copy->headCommitId = (*old)->headCommitId;
        newLibraries.insert(copy->id, copy);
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
    if (found == libraries.end() || (*found)->headCommitId == headCommitId)
        return false;
    (*found)->headCommitId = headCommitId;
    return true;
}
