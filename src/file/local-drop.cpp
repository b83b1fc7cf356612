#include "file/local-drop.h"

#include "file/drive-paths.h"
#include "file/file-mgr.h"
#include "file/folder-mgr.h"
#include "file/grants.h"
#include "file/server-free-name.h"
#include "file/stamp-store.h"
#include "platform/path-text.h"
#include "utils/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <memory>

namespace {

QStringList namesOf(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    return names;
}

} // namespace

void LocalDrop::start(const QString &destination, const QStringList &sources, const Target &target, int copy,
                      const QDeadlineTimer &deadline, QObject *owner, std::function<void(int)> done)
{
    const QPointer<QObject> wanted(owner);
    Grants::instance()->ask(
        claimsOf(sources, DrivePaths::pathKey(target.repoId, target.folder), target.localFolder, copy), deadline,
        [=](const GrantPtr &grant) {
            if (!grant || !wanted) {
                done(-1);
                return;
            }
            startInTurn(destination, sources, target, copy, deadline, wanted, grant, done);
        },
        owner);
}

void LocalDrop::startInTurn(const QString &destination, const QStringList &sources, const Target &target, int copy,
                            const QDeadlineTimer &deadline, const QPointer<QObject> &owner, const GrantPtr &grant,
                            const Done &done)
{
    FolderMgr::instance()->getFiles(target.repoId, target.folder, deadline, [=](const foldertypes::Listing &listing) {
        if (!owner) {
            grant->letGoAll();
            done(-1);
            return;
        }
        if (!listing.answered || !listing.cut) {
            keepWhatTheCopyFills(grant, sources, target.localFolder);
            done(FileMgr::instance()->copyLocalFiles(destination, sources, target.localFolder, copy,
                                                     [grant](const QStringList &) { grant->letGoAll(); }));
            return;
        }
        namesPastCut(sources, target, listing, deadline, [=](const QStringList &names) {
            if (!owner || names.isEmpty()) {
                grant->letGoAll();
                done(-1);
                return;
            }
            // The copy holds what it reads and the names it fills itself.
            const int result = FileMgr::instance()->copyLocalFiles(
                destination, sources, target.localFolder, copy,
                [](QStringList carried) {
                    // A file of the cache dropped here is a local file of its own.
                    carried.removeAll(QString());
                    StampStore::instance()->forget(carried);
                },
                names);
            grant->letGoAll();
            done(result);
        });
    });
}

struct LocalDrop::Naming
{
    QStringList sources;
    Target target;
    QSet<QString> listed; // in lower case
    QDeadlineTimer deadline;
    std::function<void(const QStringList &)> named;
    QStringList names; // so far, one for each source from the first
    QSet<QString> chosen; // the same, in lower case
};

void LocalDrop::namesPastCut(const QStringList &sources, const Target &target, const foldertypes::Listing &listing,
                             const QDeadlineTimer &deadline, std::function<void(const QStringList &)> named)
{
    const auto naming = std::make_shared<Naming>();
    naming->sources = sources;
    naming->target = target;
    for (const ListFilesInfo &entry : listing.entries)
        naming->listed.insert(entry.name.toLower());
    naming->deadline = deadline;
    naming->named = std::move(named);
    nameNext(naming);
}

void LocalDrop::nameNext(const std::shared_ptr<Naming> &naming)
{
    if (naming->names.size() == naming->sources.size()) {
        naming->named(naming->names);
        return;
    }
    const QFileInfo source(naming->sources.at(naming->names.size()));
    const bool folder = source.isDir();
    const QString wanted = source.fileName();
    const auto propose = [naming, folder, wanted](const QSet<QString> &onServer) {
        for (int attempt = 0; attempt < 10000; ++attempt) {
            const QString candidate = platform::numberedName(wanted, attempt, folder);
            const QString key = candidate.toLower();
            const QFileInfo local(QDir(naming->target.localFolder).filePath(candidate));
            if (!naming->listed.contains(key) && !naming->chosen.contains(key) && !onServer.contains(key) && !local.exists()
                && !local.isSymLink())
                return candidate;
        }
        return QString();
    };
    ServerFreeName::start(FileMgr::instance()->account(), naming->target.repoId, naming->target.folder, propose,
                          naming->deadline, [naming](const QString &name) {
                              if (name.isEmpty()) {
                                  naming->named(QStringList());
                                  return;
                              }
                              naming->names << name;
                              naming->chosen.insert(name.toLower());
                              nameNext(naming);
                          });
}

Claims LocalDrop::claimsOf(const QStringList &sources, const QString &targetKey, const QString &targetLocal,
                           int copy)
{
    Claims claims;
    claims.turn(targetKey);
    const QString cacheRoot = DrivePaths::accountCacheDirOf(FileMgr::instance()->account());
    for (const QString &source : sources) {
        if (copy != 0) {
            claims.source(source);
        } else {
            claims.own(source);
            const QString key = folderKeyOf(source, cacheRoot);
            if (!key.isEmpty())
                claims.turn(key);
        }
        claims.fill(QDir(targetLocal).filePath(QFileInfo(source).fileName()));
    }
    // Whether a name is taken is known only once granted: both ways are asked.
    claims.arrivals(targetLocal, namesOf(sources));
    return claims;
}

void LocalDrop::keepWhatTheCopyFills(const GrantPtr &grant, const QStringList &sources, const QString &targetLocal)
{
    Claims freed = grant->holds().turnsOnly();
    QStringList taken;
    for (const QString &name : namesOf(sources)) {
        const QString target = QDir(targetLocal).filePath(name);
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
            continue;
        if (!taken.contains(name))
            taken << name;
        freed.fill(target); // once for each source, as asked
    }
    freed.arrivals(targetLocal, namesOf(sources));
    grant->letGo(freed);
    if (taken.isEmpty())
        return;
    const QStringList held = QDir(targetLocal).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                         | QDir::NoDotAndDotDot);
    grant->add(Claims().arrivals(targetLocal, taken, held));
}

QString LocalDrop::folderKeyOf(const QString &localPath, const QString &cacheRoot)
{
    if (cacheRoot.isEmpty())
        return QString();
    const QString root = QDir::cleanPath(cacheRoot) + QLatin1Char('/');
    const QString clean = QDir::cleanPath(localPath);
    if (!clean.startsWith(root))
        return QString();
    const QString inCache = clean.mid(root.size()); // library id, then the path inside it
    const int slash = inCache.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QString();
    QString folder;
    QString name;
    splitFolderAndName(inCache.mid(slash), &folder, &name);
    return DrivePaths::pathKey(inCache.left(slash), folder);
}
