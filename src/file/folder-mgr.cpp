/*
 * Implements the folder manager: one instance, built on first use and moved to the GUI thread,
 * holds the account, its cache folder and the library tree under treeLock. Two timers drive the
 * work: the refresh lists the libraries, rebuilds the tree and then asks each library for its head
 * commit, and a head that changed invalidates that library's listings. Each reply checks the
 * account generation captured when its request was sent, so a reply to an earlier account is
 * dropped. Drive paths are split, checked and turned into library ids and local cache paths;
 * listing, status and change calls go to the three parts.
 */
#include "file/folder-mgr.h"

#include "api/api-error.h"
#include "api/requests/list-repos-request.h"
#include "api/requests/query-repo-request.h"
#include "file/folder-changes.h"
#include "file/folder-listings.h"
#include "file/listing-pages.h"
#include "file/item-status.h"
#include "file/path-guard.h"
#include "utils/paths.h"
#include "utils/utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTimerEvent>

namespace {

// Timer periods in milliseconds: the library list is refreshed every 30 s, and the purge tick runs
// every 60 s.
const int kRefreshIntervalMs = 30000;
const int kPurgeIntervalMs = 60000;

// Tests of the whole program that hold a change at the server while other
// commands line up behind it lengthen the wait for the server's answer.
FolderMgr::Timings timingsFromEnvironment()
{
    // Only changeWaitMs comes from the environment; the clock, pollMs and polls keep their Timings
    // defaults.
    FolderMgr::Timings timings;
    timings.changeWaitMs = msFromEnvironment("TOVRIN_CHANGE_WAIT_MS", timings.changeWaitMs);
    return timings;
}

} // namespace

bool FolderMgr::localItemExists(const QFileInfo &info)
{
    // QFileInfo::exists follows a link to its target, so a link to an existing item would pass
    // without the isSymLink test.
    return info.exists() && !info.isSymLink();
}

FolderMgr *FolderMgr::instance()
{
    // A function-local static is set up once, even if two threads call at the same time, and is
    // never deleted.
    static FolderMgr *mgr = new FolderMgr();
    return mgr;
}

// The parts get a reference to the manager before its body runs. cacheDir starts from a default
// Account, and setAccount computes it again.
FolderMgr::FolderMgr()
    : listings(std::make_unique<FolderListings>(*this)), statuses(std::make_unique<ItemStatus>(*this)),
      changes(std::make_unique<FolderChanges>(*this)), cacheDir(DrivePaths::accountCacheDirOf(Account())),
      timings(timingsFromEnvironment())
{
    // The refresh and copy threads may be the first to ask for the manager;
    // its timers and replies still belong to the GUI thread.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
}

// Defined here, where FolderListings, ItemStatus and FolderChanges are complete types, so the
// unique_ptr members can delete them.
FolderMgr::~FolderMgr() = default;

void FolderMgr::setTimings(const Timings &newTimings)
{
    timings = newTimings;
}

qint64 FolderMgr::now() const
{
    // nowSeconds lets tests set the clock; without it this is seconds since the epoch.
    return timings.nowSeconds ? timings.nowSeconds() : QDateTime::currentSecsSinceEpoch();
}

// ---- library tree and drive paths

void FolderMgr::startTimers()
{
    // The ids are kept so timerEvent can tell the two timers apart. startTimer must run on the
    // object's thread, which the constructor made the GUI thread.
    refreshTimerId = startTimer(kRefreshIntervalMs, Qt::CoarseTimer);
    purgeTimerId = startTimer(kPurgeIntervalMs, Qt::CoarseTimer);
}

void FolderMgr::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == refreshTimerId)
        refreshTick();
    else if (event->timerId() == purgeTimerId)
        purgeTick();
    else
        QObject::timerEvent(event);
}

void FolderMgr::refreshTick()
{
    // With no valid account nothing is asked of the server.
    if (!isLoggedIn()) {
        qDebug() << "Please login";
        return;
    }
    qDebug() << "refreshRepoData";
    refreshRepoData();
}

void FolderMgr::purgeTick()
{
    if (isLoggedIn())
        return;
    listings->purgeErrors(now());
}

void FolderMgr::setAccount(const Account &newAccount)
{
    {
        QMutexLocker locker(&treeLock);
        tree.clear();
    }
    // The tree and listing caches are emptied before the new account is stored, so no lookup mixes
    // the old account's data with the new account.
    listings->clear();
    account = newAccount;
    cacheDir = DrivePaths::accountCacheDirOf(account);
    // Requests sent earlier captured the old value, so their replies now fail isCurrentGeneration
    // and never reach the new caches.
    ++accountGeneration;
    // Runs after the bump, so a continuation called from here that reads generation() sees the new
    // account.
    listings->endListingWaits();
    if (isLoggedIn())
        refreshRepoData();
}

void FolderMgr::refreshRepoData()
{
    if (!isLoggedIn())
        return;
    // The request deletes itself with deleteLater on success and on failure. The queued connection
    // delivers the reply through the GUI thread's event loop. Example: sent under generation 3 and
    // answered after a switch to 4, the reply is ignored but the request is still freed.
    auto *request = new ListReposRequest(account);
    const quint64 generation = accountGeneration;
    connect(request, &ListReposRequest::success, this,
            [this, request, generation](std::vector<ServerRepo> repos) {
                if (isCurrentGeneration(generation))
                    onReposListed(repos);
                request->deleteLater();
            },
            Qt::QueuedConnection);
    connect(request, &CorvaneApiRequest::failed, this,
            [request](const ApiError &error) {
                // A failed listing only logs; the tree keeps what it held.
                qDebug("%s(%d): library list failed: %s", __FILE_NAME__, __LINE__, qUtf8Printable(error.toString()));
                request->deleteLater();
            },
            Qt::QueuedConnection);
    request->send();
}

void FolderMgr::onReposListed(const std::vector<ServerRepo> &repos)
{
    {
        QMutexLocker locker(&treeLock);
        // The lock is released before queryHeads, which takes treeLock again through getAllRepo;
        // QMutex is not recursive, so keeping it held would deadlock.
        tree.rebuild(repos);
    }
    queryHeads();
}

void FolderMgr::queryHeads()
{
    // Taken once, so every head query of this round carries the same generation.
    const quint64 generation = accountGeneration;
    for (const QString &repoId : getAllRepo(-1).keys()) {
        if (!isLoggedIn())
            return;
        auto *request = new QueryRepoRequest(account, repoId);
        connect(request, &QueryRepoRequest::success, this,
                [this, request, generation](QString id, QString commitId) {
                    if (isCurrentGeneration(generation))
                        onHeadReply(id, commitId);
                    request->deleteLater();
                });
        // On failure the request deletes itself and the library's head stays as it was.
        connect(request, &CorvaneApiRequest::failed, request, &QObject::deleteLater);
        request->send();
    }
}

void FolderMgr::onHeadReply(const QString &repoId, const QString &commitId)
{
    // treeLock stays held while invalidateListing takes the listings' locks; this matches the
    // allowed lock order.
    QMutexLocker locker(&treeLock);
    // The first head heard tells of no change: listings under way stand.
    const bool known = !tree.repo(repoId).headCommitId.isEmpty();
    // known is read before updateHead stores the new head, since afterwards a head would always be
    // present. A library's first head invalidates with changed false, so its listings are only
    // read again.
    if (tree.updateHead(repoId, commitId))
        listings->invalidateListing(repoId, QString(), known);
}

int FolderMgr::mapDrivePath(const QString &drivePath, QString &repoId, QString &repoPath, QString &localPath)
{
    QString libraryKey;
    QString path;
    // A path no file system could hold names nothing: refused before any work.
    if (drivePath.size() > RepoTree::kMaxDrivePath || RepoTree::splitDrivePath(drivePath, &libraryKey, &path) < 0)
        return -1;
    if (!PathGuard::fitsPathLimit(path) || !PathGuard::isSafeRepoPath(path) || PathGuard::holdsHiddenCopy(path))
        return -3;
    // Set before the library lookup, so a -2 result still carries the repo path; repoId and
    // localPath keep what the caller passed.
    repoPath = path;
    QString id;
    {
        QMutexLocker locker(&treeLock);
        id = tree.idForLibraryKey(libraryKey);
    }
    if (id.isEmpty())
        return -2;
    repoId = id;
    // This can be empty even when 0 is returned, for example when there is no cache folder;
    // mapItem rejects that case.
    localPath = localCachePath(id, path);
    return 0;
}

bool FolderMgr::mapItem(const QString &drivePath, DriveItem *item)
{
    if (mapDrivePath(drivePath, item->repoId, item->repoPath, item->localPath) != 0)
        return false;
    QString name;
    DrivePaths::folderOf(item->repoPath, &name);
    // The name is the last component of the repo path; an empty localPath also fails the item.
    return PathGuard::isSafeName(name) && !item->localPath.isEmpty();
}

QString FolderMgr::drivePathKey(const QString &drivePath)
{
    QString libraryKey;
    QString path;
    // A path that cannot be split maps to the key "/".
    if (RepoTree::splitDrivePath(drivePath, &libraryKey, &path) < 0)
        return QStringLiteral("/");
    // The refresh and copy threads call this too, so the tree is read under treeLock.
    QMutexLocker locker(&treeLock);
    return DrivePaths::pathKey(tree.idForLibraryKey(libraryKey), path);
}

QString FolderMgr::localCachePath(const QString &repoId, const QString &repoPath) const
{
    if (!PathGuard::isRepoId(repoId) || !PathGuard::isSafeRepoPath(repoPath) || cacheDir.isEmpty())
        return QString();
    // The parts are joined as they are, with no separator added; the id and path checks are what
    // keep the result below cacheDir.
    return cacheDir + repoId + repoPath;
}

bool FolderMgr::isAccountCachePath(const QString &localPath) const
{
    // Cleaned first, so that no ".." leads out below the prefix; a NUL would
    // cut the path the system sees short of the one tested.
    const QString cleaned = QDir::cleanPath(localPath);
    if (cacheDir.isEmpty() || !cleaned.startsWith(cacheDir) || localPath.contains(QChar(0)))
        return false;
    // The part between the prefix and the next '/' must pass isRepoId, so a path inside cacheDir
    // but outside any library's folder is refused.
    return PathGuard::isRepoId(cleaned.mid(cacheDir.size()).section(QLatin1Char('/'), 0, 0));
}

ServerRepo FolderMgr::repoById(const QString &repoId)
{
    QMutexLocker locker(&treeLock);
    // The copy is returned while the lock is held, because the return value is built before the
    // locker's destructor runs.
    return tree.repo(repoId);
}

QMap<QString, ServerRepo> FolderMgr::getAllRepo(qint32 type)
{
    QMutexLocker locker(&treeLock);
    return tree.reposOfType(type);
}

void FolderMgr::setDrivePathMap(const QHash<QString, QString> &map)
{
    QMutexLocker locker(&treeLock);
    tree.setDrivePathMap(map);
}

// ---- the parts' work

void FolderMgr::getFiles(const QString &repoId, const QString &path, const QDeadlineTimer &deadline,
                         ListingDone done)
{
    // From here on the calls forward to the part that does the work; continuations are moved, not
    // copied.
    listings->getFiles(repoId, path, deadline, std::move(done));
}

void FolderMgr::getAllRepoFiles(const QString &repoId, const QString &path, bool withLocal, bool withStatus,
                                const QDeadlineTimer &deadline, MergedDone done, bool wantKnown)
{
    statuses->getAllRepoFiles(repoId, path, withLocal, withStatus, deadline, std::move(done), wantKnown);
}

bool FolderMgr::tryqueryErrorFiles(const QString &repoId, const QString &path, QString &message, qint32 &code)
{
    return listings->tryqueryErrorFiles(repoId, path, message, code);
}

bool FolderMgr::tryqueryGetFiles(const QString &repoId, const QString &path, std::vector<ListFilesInfo> &entries)
{
    return listings->tryqueryGetFiles(repoId, path, entries);
}

bool FolderMgr::requestListing(const QString &repoId, const QString &path)
{
    return listings->requestListing(repoId, path);
}

void FolderMgr::storeListing(const std::vector<ListFilesInfo> &entries, const QString &repoId, const QString &path,
                             const QString &commitId, const QString &folderId)
{
    // No cut flag is passed, so a listing stored through the manager counts as the folder's whole
    // content.
    listings->storeListing(entries, repoId, path, commitId, folderId);
}

void FolderMgr::storeListingError(const QString &key, qint64 time, const QString &message, qint32 code)
{
    listings->storeListingError(key, time, message, code);
}

void FolderMgr::invalidateListing(const QString &repoId, const QString &path)
{
    // Uses the default changed = true, so listings under way count the folder as changed.
    listings->invalidateListing(repoId, path);
}

void FolderMgr::listAfresh(const QString &repoId, const QString &path,
                           const std::function<void(const ArrivalNames::Listing &)> &done)
{
    listings->listAfresh(repoId, path, done);
}

int FolderMgr::listingLimit()
{
    // Worked out from the per-listing limit of 1000 entries by ListingPages.
    return ListingPages::mostEntries(FolderListings::kLimit);
}

void FolderMgr::setDirId(const QString &repoId, const QString &path, const QString &folderId)
{
    listings->setDirId(repoId, path, folderId);
}

QString FolderMgr::dirId(const QString &repoId, const QString &path)
{
    return listings->dirId(repoId, path);
}

bool FolderMgr::removeCachedEntry(const QString &repoId, const QString &folder, const QString &name)
{
    return listings->removeCachedEntry(repoId, folder, name);
}

bool FolderMgr::renameCachedEntry(const QString &repoId, const QString &folder, const QString &oldName,
                                  const QString &newName)
{
    return listings->renameCachedEntry(repoId, folder, oldName, newName);
}

void FolderMgr::getPathInfo(const QString &drivePath, bool existenceOnly, const QDeadlineTimer &deadline,
                            StatusDone done)
{
    statuses->getPathInfo(drivePath, existenceOnly, deadline, std::move(done));
}

void FolderMgr::pathStatus(const QString &repoId, const QString &repoPath, const QString &localPath,
                           bool existenceOnly, const QDeadlineTimer &deadline, StatusDone done)
{
    statuses->pathStatus(repoId, repoPath, localPath, existenceOnly, deadline, std::move(done));
}

int FolderMgr::localOnlyStatus(const QString &repoId, const QString &repoPath, const QString &localPath,
                               PathInfo &info)
{
    return statuses->localOnlyStatus(repoId, repoPath, localPath, info);
}

void FolderMgr::findRemoteEntry(const QString &repoId, const QString &repoPath, const QDeadlineTimer &deadline,
                                EntryDone done)
{
    statuses->findRemoteEntry(repoId, repoPath, deadline, std::move(done));
}

int FolderMgr::createFile(const QString &localPath, quint32 attributes, quint64 unused)
{
    return changes->createFile(localPath, attributes, unused);
}

void FolderMgr::whenNewNameFree(const QString &repoId, const QString &repoPath, const QString &localPath,
                                const QDeadlineTimer &deadline, std::function<void(bool)> done)
{
    changes->whenNewNameFree(repoId, repoPath, localPath, deadline, std::move(done));
}

void FolderMgr::removeFile(const QString &localPath, const QString &repoId, const QString &repoPath,
                           const QDeadlineTimer &deadline, ChangeDone done)
{
    changes->removeFile(localPath, repoId, repoPath, deadline, std::move(done));
}

void FolderMgr::renameFile(const QString &localPath, const QString &repoId, const QString &repoPath,
                           const QString &newName, const QDeadlineTimer &deadline, ChangeDone done)
{
    changes->renameFile(localPath, repoId, repoPath, newName, deadline, std::move(done));
}

void FolderMgr::copyOrMoveFiles(const QString &srcRepoId, const QString &srcDir, const QString &names,
                                const QString &dstRepoId, const QString &dstDir, qint32 copy,
                                const QDeadlineTimer &deadline, ChangeDone done,
                                const std::function<void(bool)> &outcome)
{
    changes->copyOrMoveFiles(srcRepoId, srcDir, names, dstRepoId, dstDir, copy, deadline, std::move(done), outcome);
}

QString FolderMgr::uniqueName(const std::vector<ListFilesInfo> &entries, const QString &wanted, bool isFolder)
{
    // Static: it needs no instance and reads no account or cache.
    return FolderChanges::uniqueName(entries, wanted, isFolder);
}

QString FolderMgr::copyFailureText(bool copy, const QByteArray &replyBody)
{
    return FolderChanges::copyFailureText(copy, replyBody);
}

void FolderMgr::settleUploads(const QString &repoId, const QString &repoPath, const QDeadlineTimer &deadline,
                              std::function<void(bool)> done)
{
    // done runs once, as the part decides; nothing here waits for it.
    changes->settleUploads(repoId, repoPath, deadline, std::move(done));
}
