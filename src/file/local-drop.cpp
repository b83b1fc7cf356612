/*
 * Drops files into a cache folder in three asynchronous stages. start asks Grants for claims on
 * the target folder's turn, on the sources and on the names they may arrive under; startInTurn
 * then reads the server's listing of the target. chooseNames and nameNext pick a free name for
 * each source in turn, after which FileMgr copies or moves the sources under those names. A shared
 * Naming record carries the state across the server calls that a cut listing needs, and each stage
 * that fails lets go of the whole grant and reports -1 through done.
 */
#include "file/local-drop.h"

#include "file/drive-paths.h"
#include "file/file-mgr.h"
#include "file/folder-mgr.h"
#include "file/grants.h"
#include "file/server-free-name.h"
#include "platform/path-text.h"
#include "utils/paths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <memory>

namespace {

// How many numbered names a file tries before it is refused.
const int kMostTries = 10000;

QStringList namesOf(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    return names;
}

// The item lies in folder itself (links resolved).
bool inFolder(const QString &path, const QString &folder)
{
    // canonicalFilePath is empty for a path that does not exist, so a missing source or folder
    // never counts as inside; links on either side resolve to the same real folder.
    const QString holder = QFileInfo(QFileInfo(path).path()).canonicalFilePath();
    return !holder.isEmpty() && holder == QFileInfo(folder).canonicalFilePath();
}

} // namespace

void LocalDrop::start(const QString &destination, const QStringList &sources, const Target &target, int copy,
                      const QDeadlineTimer &deadline, QObject *owner, std::function<void(int)> done)
{
    // The QPointer turns null if owner is destroyed while the grant is awaited.
    const QPointer<QObject> wanted(owner);
    Grants::instance()->ask(
        claimsOf(sources, DrivePaths::pathKey(target.repoId, target.folder), target.localFolder, copy), deadline,
        [=](const GrantPtr &grant) {
            // No grant, or an owner gone meanwhile, ends the drop with -1.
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
    // Known also where the server has no such folder: it holds none of the names.
    FolderMgr::instance()->getAllRepoFiles(
        target.repoId, target.folder, false, false, deadline,
        [=](const foldertypes::Listing &listing, bool known) {
            if (!known)
                qWarning("%s(%d): drop refused: the server's entries of %s are unknown", __FILE_NAME__, __LINE__,
                         qUtf8Printable(target.folder));
            // The grant is let go on every way out, here and below, so no claim outlives the drop.
            if (!owner || !known) {
                grant->letGoAll();
                done(-1);
                return;
            }
            chooseNames(sources, target, copy, listing, deadline, grant, [=](const QStringList &names) {
                if (!owner || names.isEmpty()) {
                    grant->letGoAll();
                    done(-1);
                    return;
                }
                // The copy holds what it reads and the names it fills itself. A
                // file of the cache dropped here is a file of its own: no stamp follows it.
                const int result = FileMgr::instance()->copyLocalFiles(destination, sources, target.localFolder,
                                                                       copy, {}, names, false);
                // The grant is let go only after copyLocalFiles has returned, so the names stay
                // held until the copy holds them itself.
                grant->letGoAll();
                done(result);
            });
        },
        true);
}

struct LocalDrop::Naming
{
    QStringList sources;
    Target target;
    int copy = 1;
    bool cut = false;
    QSet<QString> listed; // in lower case
    QDeadlineTimer deadline;
    GrantPtr grant;
    std::function<void(const QStringList &)> named;
    QStringList names; // so far, one for each source from the first
    QSet<QString> chosen; // the same, in lower case
};

void LocalDrop::chooseNames(const QStringList &sources, const Target &target, int copy,
                            const foldertypes::Listing &listing, const QDeadlineTimer &deadline,
                            const GrantPtr &grant, std::function<void(const QStringList &)> named)
{
    // Shared, so that the ServerFreeName callbacks keep the state alive between steps.
    const auto naming = std::make_shared<Naming>();
    naming->sources = sources;
    naming->target = target;
    naming->copy = copy;
    naming->cut = listing.cut;
    // Names compare in lower case throughout, so X.txt in the listing takes x.txt.
    for (const ListFilesInfo &entry : listing.entries)
        naming->listed.insert(entry.name.toLower());
    naming->deadline = deadline;
    naming->grant = grant;
    naming->named = std::move(named);
    // The names asked for are this drop's own, not taken by others: they go,
    // and the folder is held instead, so that nothing moves or fills it
    // while the names are chosen.
    Claims asked;
    for (const QString &source : sources)
        asked.fill(QDir(target.localFolder).filePath(QFileInfo(source).fileName()));
    asked.arrivals(target.localFolder, namesOf(sources));
    // The folder claim is added before the names asked for are let go, so the folder stays held
    // with no gap.
    grant->add(Claims().into(target.localFolder));
    grant->letGo(asked);
    nameNext(naming);
}

void LocalDrop::nameNext(const std::shared_ptr<Naming> &naming)
{
    // names grows by one for each source that is named, so its size is the index of the next
    // source.
    while (naming->names.size() < naming->sources.size()) {
        const QString source = naming->sources.at(naming->names.size());
        // A move of a file of the cache into its own folder leaves it there.
        if (naming->copy == 0 && inFolder(source, naming->target.localFolder)) {
            // The name is taken unchecked, since the item already holds it in that folder.
            take(naming, QFileInfo(source).fileName());
            continue;
        }
        // A listing that is not cut already names everything on the server, so the first free name
        // is found at once, against an empty set of server names.
        if (!naming->cut) {
            if (!take(naming, firstFree(*naming, source, QSet<QString>())))
                return;
            continue;
        }
        // A cut listing may hide names, so ServerFreeName asks the server, and the loop resumes in
        // its callback through nameNext, one source at a time.
        ServerFreeName::start(
            FileMgr::instance()->account(), naming->target.repoId, naming->target.folder,
            [naming, source](const QSet<QString> &onServer) { return firstFree(*naming, source, onServer); },
            naming->deadline, [naming](const QString &name) {
                if (take(naming, name))
                    nameNext(naming);
            });
        // The loop stops here; the callback picks up with the next source.
        return;
    }
    naming->named(naming->names);
}

bool LocalDrop::take(const std::shared_ptr<Naming> &naming, const QString &name)
{
    // An empty name means none was free; named then receives an empty list, which startInTurn
    // takes as a refusal.
    if (name.isEmpty()) {
        qWarning("%s(%d): drop refused: no name is free for %s in %s", __FILE_NAME__, __LINE__,
                 qUtf8Printable(naming->sources.at(naming->names.size())),
                 qUtf8Printable(naming->target.localFolder));
        naming->named(QStringList());
        return false;
    }
    naming->names << name;
    naming->chosen.insert(name.toLower());
    // The chosen name is claimed for filling by this grant at once, while the remaining sources
    // are still being named.
    naming->grant->add(Claims().fill(QDir(naming->target.localFolder).filePath(name)));
    return true;
}

QString LocalDrop::firstFree(const Naming &naming, const QString &source, const QSet<QString> &onServer)
{
    const QFileInfo info(source);
    const QDir folder(naming.target.localFolder);
    // The attempts run through platform::numberedName from 0 up to kMostTries; an empty candidate
    // ends the search early.
    for (int attempt = 0; attempt < kMostTries; ++attempt) {
        const QString candidate = platform::numberedName(info.fileName(), attempt, info.isDir());
        if (candidate.isEmpty())
            break;
        const QString key = candidate.toLower();
        const QString path = folder.filePath(candidate);
        const QFileInfo local(path);
        // A candidate must be free in the listing, among the names chosen for earlier sources, on
        // the server when it was asked, on disk and in Grants; isSymLink catches a link whose
        // target is missing, which exists() reports as absent.
        if (!naming.listed.contains(key) && !naming.chosen.contains(key) && !onServer.contains(key)
            && !local.exists() && !local.isSymLink() && !Grants::instance()->nameTaken(path))
            return candidate;
    }
    return QString();
}

Claims LocalDrop::claimsOf(const QStringList &sources, const QString &targetKey, const QString &targetLocal,
                           int copy)
{
    Claims claims;
    // The target folder's turn is claimed for every drop.
    claims.turn(targetKey);
    const QString cacheRoot = DrivePaths::accountCacheDirOf(FileMgr::instance()->account());
    for (const QString &source : sources) {
        // A copy only reads its sources; a move owns them, and for a source in the cache it also
        // takes the turn of the folder it leaves.
        if (copy != 0) {
            claims.source(source);
        } else {
            claims.own(source);
            const QString key = folderKeyOf(source, cacheRoot);
            if (!key.isEmpty())
                claims.turn(key);
        }
        // Each source's own name in the target is claimed for filling; chooseNames lets these
        // claims go once the real names are being chosen.
        claims.fill(QDir(targetLocal).filePath(QFileInfo(source).fileName()));
    }
    // Whether a name is taken is known only once granted: both ways are asked.
    claims.arrivals(targetLocal, namesOf(sources));
    return claims;
}

QString LocalDrop::folderKeyOf(const QString &localPath, const QString &cacheRoot)
{
    if (cacheRoot.isEmpty())
        return QString();
    // The trailing slash keeps root /c from matching /cache/...; for root /c and path
    // /c/r1/a/b.txt, inCache is r1/a/b.txt and the library id is r1.
    const QString root = QDir::cleanPath(cacheRoot) + QLatin1Char('/');
    const QString clean = QDir::cleanPath(localPath);
    if (!clean.startsWith(root))
        return QString();
    const QString inCache = clean.mid(root.size()); // library id, then the path inside it
    const int slash = inCache.indexOf(QLatin1Char('/'));
    // A path with no slash after the library id, which is the library folder itself, gives no key.
    if (slash <= 0)
        return QString();
    QString folder;
    QString name;
    // The rest from the slash on, /a/b.txt here, is split into a folder and a name; only the
    // folder goes into the key.
    splitFolderAndName(inCache.mid(slash), &folder, &name);
    return DrivePaths::pathKey(inCache.left(slash), folder);
}
