#include "file/folder-mgr.h"

#include "api/api-error.h"
#include "api/requests/copy-file-request.h"
#include "api/requests/delete-file-folder-request.h"
#include "api/requests/dir-rename-request.h"
#include "api/requests/file-rename-request.h"
#include "api/requests/list-files-request.h"
#include "api/requests/list-repos-request.h"
#include "api/requests/move-file-request.h"
#include "api/requests/query-repo-request.h"
#include "file/file-mgr.h"
#include "file/path-guard.h"
#include "file/path-status.h"
#include "file/stamp-store.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "platform/filetimes.h"
#include "utils/paths.h"
#include "utils/utils.h"
#include "view/msg-box.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QStringBuilder>
#include <QTimer>
#include <QTimerEvent>

namespace {

const qint64 kEncryptedListingTtl = 60;
const int kListingLimit = 1000;
const int kRefreshIntervalMs = 30000;
const int kPurgeIntervalMs = 60000;
const quint32 kFolderAttribute = 0x10;

bool isLibraryRoot(const QString &path)
{
    return path.isEmpty() || path == QLatin1String("/");
}

// A local item as the drive shows it: links are never followed or shown.
bool localItemExists(const QFileInfo &info)
{
    return info.exists() && !info.isSymLink();
}

// What the client stamped follows the local copy's new name.
bool renameLocalCopy(const QString &localPath, const QString &renamedLocal)
{
    if (!QFile::rename(localPath, renamedLocal))
        return false;
    StampStore::instance()->rename(localPath, renamedLocal);
    return true;
}

void applyStatusRules(const PathFacts &facts, const QString &repoId, const QString &repoPath, PathInfo &info)
{
    PathStatusRules::apply(facts, info);
    if (!info.is_dir)
        PathStatusRules::applyTransfers(repoId, repoPath, true, info);
}

} // namespace

template <typename Request, typename OnSuccess>
void FolderMgr::sendChange(Request *request, const QDeadlineTimer &deadline, OnSuccess onSuccess,
                           std::function<void(bool)> answered)
{
    const int waitMs = timings.changeWaitMs;
    if (msWithin(deadline, waitMs) < waitMs) {
        qDebug("%s(%d): change not sent: the answer is due before the server could be waited for", __FILE_NAME__,
               __LINE__);
        request->deleteLater();
        answered(false);
        return;
    }
    // Whichever comes first of success, failure and the wait's end answers;
    // onSuccess also runs for a success that comes later.
    const auto pending = std::make_shared<std::function<void(bool)>>(std::move(answered));
    const auto answer = [pending](bool succeeded) {
        if (!*pending)
            return;
        const std::function<void(bool)> once = std::move(*pending);
        *pending = nullptr;
        once(succeeded);
    };
    connect(request, &Request::success, this, [request, onSuccess, answer] {
        onSuccess();
        request->deleteLater();
        answer(true);
    });
    connect(request, &CorvaneApiRequest::failed, this, [answer] { answer(false); });
    QTimer::singleShot(waitMs, this, [answer] { answer(false); });
    request->send();
}

int FolderMgr::msWithin(const QDeadlineTimer &deadline, int ms)
{
    if (deadline.isForever())
        return ms;
    return int(qBound<qint64>(0, deadline.remainingTime(), ms));
}

FolderMgr *FolderMgr::instance()
{
    static FolderMgr *mgr = new FolderMgr();
    return mgr;
}

FolderMgr::FolderMgr() : cacheDir(accountCacheDirOf(Account()))
{
    // The refresh and copy threads may be the first to ask for the manager;
    // its timers and replies still belong to the GUI thread.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
}

void FolderMgr::setTimings(const Timings &newTimings)
{
    timings = newTimings;
}

qint64 FolderMgr::now() const
{
    return timings.nowSeconds ? timings.nowSeconds() : QDateTime::currentSecsSinceEpoch();
}

// ---- library tree and drive paths

void FolderMgr::startTimers()
{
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
    QMutexLocker locker(&lockA);
    errorCache.purge(now());
}

void FolderMgr::setAccount(const Account &newAccount)
{
    {
        QMutexLocker locker(&lockB);
        tree.clear();
        listingCache.clear();
    }
    invalidateListing(QString(), QString());
    account = newAccount;
    cacheDir = accountCacheDirOf(account);
    ++accountGeneration;
    endListingWaits();
    if (isLoggedIn())
        refreshRepoData();
}

void FolderMgr::refreshRepoData()
{
    if (!isLoggedIn())
        return;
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
                qDebug("%s(%d): library list failed: %s", __FILE_NAME__, __LINE__, qUtf8Printable(error.toString()));
                request->deleteLater();
            },
            Qt::QueuedConnection);
    request->send();
}

void FolderMgr::onReposListed(const std::vector<ServerRepo> &repos)
{
    {
        QMutexLocker locker(&lockB);
        tree.rebuild(repos);
    }
    queryHeads();
}

void FolderMgr::queryHeads()
{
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
        connect(request, &CorvaneApiRequest::failed, request, &QObject::deleteLater);
        request->send();
    }
}

void FolderMgr::onHeadReply(const QString &repoId, const QString &commitId)
{
    QMutexLocker locker(&lockB);
    if (tree.updateHead(repoId, commitId))
        invalidateListing(repoId, QString());
}

int FolderMgr::mapDrivePath(const QString &drivePath, QString &repoId, QString &repoPath, QString &localPath)
{
    QString libraryKey;
    QString path;
    if (RepoTree::splitDrivePath(drivePath, &libraryKey, &path) < 0)
        return -1;
    if (!PathGuard::isSafeRepoPath(path))
        return -3;
    repoPath = path;
    QString id;
    {
        QMutexLocker locker(&lockB);
        id = tree.idForLibraryKey(libraryKey);
    }
    if (id.isEmpty())
        return -2;
    repoId = id;
    localPath = localCachePath(id, path);
    return 0;
}

QString FolderMgr::pathKey(const QString &repoId, const QString &path)
{
    if (path.isEmpty())
        return repoId + QLatin1Char('/');
    if (!path.startsWith(QLatin1Char('/')))
        return repoId + QLatin1Char('/') + path;
    return repoId + path;
}

QString FolderMgr::drivePathKey(const QString &drivePath)
{
    QString libraryKey;
    QString path;
    if (RepoTree::splitDrivePath(drivePath, &libraryKey, &path) < 0)
        return QStringLiteral("/");
    QMutexLocker locker(&lockB);
    return pathKey(tree.idForLibraryKey(libraryKey), path);
}

QString FolderMgr::accountCacheDirOf(const Account &account)
{
    const QString root = SettingMg::instance()->fileDataDir();
    if (root.isEmpty())
        return QString();
    return root + QLatin1Char('/') + QString::number(account.user_id) + QLatin1Char('/');
}

QString FolderMgr::localCachePath(const QString &repoId, const QString &repoPath) const
{
    if (!PathGuard::isRepoId(repoId) || !PathGuard::isSafeRepoPath(repoPath) || cacheDir.isEmpty())
        return QString();
    return cacheDir + repoId + repoPath;
}

bool FolderMgr::isAccountCachePath(const QString &localPath) const
{
    // Cleaned first, so that no ".." leads out below the prefix; a NUL would
    // cut the path the system sees short of the one tested.
    const QString cleaned = QDir::cleanPath(localPath);
    if (cacheDir.isEmpty() || !cleaned.startsWith(cacheDir) || localPath.contains(QChar(0)))
        return false;
    return PathGuard::isRepoId(cleaned.mid(cacheDir.size()).section(QLatin1Char('/'), 0, 0));
}

ServerRepo FolderMgr::repoById(const QString &repoId)
{
    QMutexLocker locker(&lockB);
    return tree.repo(repoId);
}

QMap<QString, ServerRepo> FolderMgr::getAllRepo(qint32 type)
{
    QMutexLocker locker(&lockB);
    return tree.reposOfType(type);
}

void FolderMgr::setDrivePathMap(const QHash<QString, QString> &map)
{
    QMutexLocker locker(&lockB);
    tree.setDrivePathMap(map);
}

// ---- folder listings

QString FolderMgr::joinPath(const QString &folder, const QString &name)
{
    // Built in one allocation: a listing joins a path for every entry.
    if (folder.endsWith(QLatin1Char('/')))
        return folder % name;
    return folder % QLatin1Char('/') % name;
}

void FolderMgr::setDirId(const QString &repoId, const QString &path, const QString &folderId)
{
    QMutexLocker locker(&lockC);
    folderIds.insert(pathKey(repoId, path), folderId);
}

QString FolderMgr::dirId(const QString &repoId, const QString &path)
{
    QMutexLocker locker(&lockC);
    return folderIds.value(pathKey(repoId, path));
}

void FolderMgr::invalidateListing(const QString &repoId, const QString &path)
{
    QMutexLocker locker(&lockC);
    if (repoId.isEmpty()) {
        folderIds.clear();
    } else if (path.isEmpty()) {
        // The id with its "/", so that one library never drops another whose id it begins.
        const QString prefix = repoId + QLatin1Char('/');
        for (auto it = folderIds.begin(); it != folderIds.end();) {
            if (it.key().startsWith(prefix))
                it = folderIds.erase(it);
            else
                ++it;
        }
    } else {
        folderIds.remove(pathKey(repoId, path));
    }
}

int FolderMgr::listingLimit()
{
    return kListingLimit;
}

void FolderMgr::listAfresh(const QString &repoId, const QString &path,
                           const std::function<void(const ArrivalNames::Listing &)> &done)
{
    if (!isLoggedIn() || !PathGuard::isRepoId(repoId) || !PathGuard::isSafeRepoPath(path)) {
        done(ArrivalNames::Listing());
        return;
    }
    auto *request = new ListFilesRequest(account, repoId, path, 0, kListingLimit, 0);
    const quint64 generation = accountGeneration;
    connect(request, &ListFilesRequest::success2, this,
            [this, request, generation, done](std::vector<ListFilesInfo> infos, int total, bool) {
                request->deleteLater();
                ArrivalNames::Listing listing;
                listing.listed = isCurrentGeneration(generation);
                listing.whole = int(infos.size()) < kListingLimit && total <= int(infos.size());
                for (ListFilesInfo &entry : infos) {
                    if (PathGuard::isSafeName(entry.name))
                        listing.entries.push_back(std::move(entry));
                }
                done(listing);
            });
    connect(request, &CorvaneApiRequest::failed, this, [request, done](const ApiError &error) {
        qDebug("%s(%d): fresh listing failed: %s", __FILE_NAME__, __LINE__, qUtf8Printable(error.toString()));
        request->deleteLater();
        done(ArrivalNames::Listing());
    });
    request->send();
}

bool FolderMgr::tryqueryErrorFiles(const QString &repoId, const QString &path, QString &message, qint32 &code)
{
    QString folder = path;
    for (;;) {
        {
            QMutexLocker locker(&lockA);
            ListingErrorEntry entry;
            if (errorCache.lookup(pathKey(repoId, folder), now(), &entry)) {
                message = entry.message;
                code = entry.code;
                return true;
            }
        }
        if (folder.isEmpty() || folder == QLatin1String("/") || folder == QLatin1String("\\"))
            return false;
        QString name;
        splitFolderAndName(folder, &folder, &name);
    }
}

bool FolderMgr::tryqueryGetFiles(const QString &repoId, const QString &path, std::vector<ListFilesInfo> &entries)
{
    const QString id = dirId(repoId, path);
    if (id.isEmpty())
        return false;
    QMutexLocker locker(&lockB);
    const ListingCache::Lookup found = listingCache.lookup(repoId, id, now(), &entries);
    if (found == ListingCache::Expired)
        qDebug() << "tryqueryGetFiles time Out" << repoId << path;
    return found == ListingCache::Found;
}

bool FolderMgr::requestListing(const QString &repoId, const QString &path)
{
    if (!isLoggedIn())
        return false;
    auto *request = new ListFilesRequest(account, repoId, path, 0, kListingLimit, 0);
    const quint64 generation = accountGeneration;
    connect(request, &ListFilesRequest::success3, this,
            [this, request, generation, repoId, path](std::vector<ListFilesInfo> infos, QString commitId,
                                                      QString folderId) {
                request->deleteLater();
                if (!isCurrentGeneration(generation))
                    return;
                storeListing(infos, repoId, path, commitId, folderId);
                onListingReplied(repoId, path);
            },
            Qt::QueuedConnection);
    connect(request, &CorvaneApiRequest::failed, this,
            [this, request, generation, repoId, path](const ApiError &error) {
                request->deleteLater();
                if (!isCurrentGeneration(generation))
                    return;
                recordListingFailure(repoId, path, error, request->readBody());
                onListingReplied(repoId, path);
            },
            Qt::QueuedConnection);
    request->send();
    return true;
}

void FolderMgr::storeListing(const std::vector<ListFilesInfo> &entries, const QString &repoId, const QString &path,
                             const QString &commitId, const QString &folderId)
{
    QString id = isLibraryRoot(path) ? commitId : folderId;
    if (id.isEmpty())
        id = pathKey(repoId, path); // a reply without ids still serves its own folder
    std::vector<ListFilesInfo> usable;
    for (const ListFilesInfo &entry : entries) {
        if (PathGuard::isSafeName(entry.name))
            usable.push_back(entry);
        else
            qDebug() << "folder entry with an unusable name left out in" << repoId << path;
    }
    setDirId(repoId, path, id);
    const qint64 ttl = repoById(repoId).encrypted ? kEncryptedListingTtl : -1;
    QMutexLocker locker(&lockB);
    listingCache.store(repoId, id, usable, now(), ttl);
}

void FolderMgr::recordListingFailure(const QString &repoId, const QString &path, const ApiError &error,
                                     const QByteArray &body)
{
    qint32 code = LISTING_FAILED;
    if (error.kind == ApiError::Http && error.httpCode == 468)
        code = LISTING_NO_ACCESS;
    else if (body.contains("Failed to get dir id by path"))
        code = LISTING_NOT_FOUND;
    storeListingError(pathKey(repoId, path), 0, ListingErrorCache::messageFor(code), code);
    qDebug("%s(%d): listing of %s failed: %s", __FILE_NAME__, __LINE__, qUtf8Printable(pathKey(repoId, path)),
           qUtf8Printable(error.toString()));
}

void FolderMgr::storeListingError(const QString &key, qint64 time, const QString &message, qint32 code)
{
    ListingErrorEntry entry;
    entry.time = time > 0 ? time : now();
    entry.message = message;
    entry.code = code;
    QMutexLocker locker(&lockA);
    errorCache.store(key, entry);
}

bool FolderMgr::lookUpListing(const QString &repoId, const QString &path, Listing *listing)
{
    QString message;
    if (tryqueryErrorFiles(repoId, path, message, listing->code)) {
        listing->answered = listing->code == LISTING_NOT_FOUND;
        listing->entries.clear();
        return true;
    }
    listing->code = LISTING_OK;
    listing->entries.clear();
    if (!tryqueryGetFiles(repoId, path, listing->entries))
        return false;
    listing->answered = true;
    return true;
}

void FolderMgr::getFiles(const QString &repoId, const QString &path, const QDeadlineTimer &deadline,
                         ListingDone done)
{
    Listing listing;
    if (!PathGuard::isRepoId(repoId) || !PathGuard::isSafeRepoPath(path)) {
        listing.code = LISTING_NOT_FOUND;
        done(listing);
        return;
    }
    if (lookUpListing(repoId, path, &listing) || !isLoggedIn()) {
        done(listing);
        return;
    }
    // One request serves every waiter of the folder.
    const QString key = pathKey(repoId, path);
    std::vector<ListingWaiter> &waiters = listingWaits[key];
    if (waiters.empty() && !requestListing(repoId, path)) {
        listingWaits.remove(key);
        done(listing);
        return;
    }
    const quint64 id = ++lastListingWaiter;
    waiters.push_back({id, std::move(done)});
    const int waitMs = msWithin(deadline, timings.pollMs * timings.polls);
    QTimer::singleShot(waitMs, this, [this, key, id] { giveUpListingWait(key, id); });
}

void FolderMgr::onListingReplied(const QString &repoId, const QString &path)
{
    const QString key = pathKey(repoId, path);
    std::vector<ListingWaiter> waiters = listingWaits.take(key);
    if (waiters.empty())
        return;
    Listing listing;
    if (!lookUpListing(repoId, path, &listing)) {
        // Gone again before anyone looked (a change dropped it): ask once more.
        listingWaits.insert(key, std::move(waiters));
        if (!requestListing(repoId, path))
            giveUpListingWait(key, 0);
        return;
    }
    qDebug() << "listing came for" << waiters.size() << "waiting:" << repoId << "[" << path << "]";
    // A continuation may ask for this folder again: the waits are taken out first.
    for (const ListingWaiter &waiter : waiters)
        waiter.done(listing);
}

void FolderMgr::giveUpListingWait(const QString &key, quint64 waiter)
{
    const auto found = listingWaits.find(key);
    if (found == listingWaits.end())
        return;
    std::vector<ListingWaiter> &waiters = found.value();
    std::vector<ListingWaiter> ended;
    for (auto it = waiters.begin(); it != waiters.end();) {
        if (waiter == 0 || it->id == waiter) {
            ended.push_back(std::move(*it));
            it = waiters.erase(it);
        } else {
            ++it;
        }
    }
    // The request stays under way: its reply is kept when it comes. Once
    // nobody waits, the next waiter asks anew.
    if (waiters.empty())
        listingWaits.erase(found);
    for (const ListingWaiter &gone : ended)
        gone.done(Listing());
}

void FolderMgr::endListingWaits()
{
    const QHash<QString, std::vector<ListingWaiter>> waits = std::exchange(listingWaits, {});
    for (const std::vector<ListingWaiter> &waiters : waits) {
        for (const ListingWaiter &waiter : waiters)
            waiter.done(Listing());
    }
}

void FolderMgr::serverEntriesKnown(const QString &repoId, const QString &path, qint32 code, bool answered,
                                   const QDeadlineTimer &deadline, std::function<void(bool)> done)
{
    if (answered) {
        done(true);
        return;
    }
    // Only a failure that the server answered can mean a folder it does not
    // have; no answer and no access say nothing.
    if (code != LISTING_FAILED || isLibraryRoot(path)) {
        done(false);
        return;
    }
    findRemoteEntry(repoId, path, deadline, [done](int found, const ListFilesInfo &) { done(found == -1); });
}

void FolderMgr::getAllRepoFiles(const QString &repoId, const QString &path, bool withLocal, bool withStatus,
                                const QDeadlineTimer &deadline, MergedDone done, bool wantKnown)
{
    getFiles(repoId, path, deadline,
             [this, repoId, path, withLocal, withStatus, deadline, done, wantKnown](const Listing &listing) {
                 if (!wantKnown) {
                     mergeLocal(repoId, path, listing, withLocal, withStatus, deadline,
                                [done](const Listing &merged) { done(merged, false); });
                     return;
                 }
                 serverEntriesKnown(repoId, path, listing.code, listing.answered, deadline,
                                    [this, repoId, path, listing, withLocal, withStatus, deadline, done](bool known) {
                                        mergeLocal(repoId, path, listing, withLocal, withStatus, deadline,
                                                   [done, known](const Listing &merged) { done(merged, known); });
                                    });
             });
}

void FolderMgr::mergeLocal(const QString &repoId, const QString &path, Listing listing, bool withLocal,
                           bool withStatus, const QDeadlineTimer &deadline, const ListingDone &done)
{
    if (listing.code == LISTING_NO_ACCESS) {
        listing.entries.clear();
        done(listing);
        return;
    }
    if (!withLocal) {
        done(listing);
        return;
    }
    // Entries whose copies only their content can tell get their status
    // once it is read, or keep the one of a changed copy at the deadline.
    const auto merged = std::make_shared<Listing>(std::move(listing));
    std::vector<ContentChecks::Question> questions;
    std::vector<ListFilesInfo> &entries = merged->entries;
    // One look at the local folder serves every entry: nothing per entry
    // goes to the disk unless the entry has a local copy.
    const QFileInfoList localItems = localFolderItems(localCachePath(repoId, path));
    QHash<QString, int> localIndex;
    for (int i = 0; i < localItems.size(); ++i)
        localIndex.insert(localItems.at(i).fileName(), i);
    if (withStatus) {
        // An entry's path costs an allocation: it is made only when a
        // transfer could be asked for it.
        const bool anyTransfers = FileMgr::instance()->hasTasks();
        for (size_t i = 0; i < entries.size(); ++i) {
            ListFilesInfo &entry = entries[i];
            if (entry.objectType == QLatin1String("dir")) {
                entry.status = STATUS_REMOTE;
                continue;
            }
            // The entry is at hand: no second look into the listing.
            const int local = localIndex.isEmpty() ? -1 : localIndex.value(entry.name, -1);
            PathInfo info;
            fillStatus(&entry, repoId, anyTransfers ? joinPath(path, entry.name) : QString(),
                       local < 0 ? nullptr : &localItems.at(local), info, false, &questions,
                       [merged, i](const PathInfo &settled) { merged->entries[i].status = settled.status; });
            entry.status = info.status;
        }
    }
    const std::vector<ListFilesInfo> localOnly = localOnlyEntries(repoId, path, localItems, entries, withStatus);
    entries.insert(entries.end(), localOnly.begin(), localOnly.end());
    ContentChecks::instance()->settle(std::move(questions), deadline, [merged, done] { done(*merged); });
}

QFileInfoList FolderMgr::localFolderItems(const QString &localFolder)
{
    if (localFolder.isEmpty() || !QFileInfo(localFolder).isDir())
        return {};
    // Links are never followed or shown.
    return QDir(localFolder).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot
                                               | QDir::NoSymLinks,
                                           QDir::Name | QDir::IgnoreCase);
}

std::vector<ListFilesInfo> FolderMgr::localOnlyEntries(const QString &repoId, const QString &path,
                                                       const QFileInfoList &localItems,
                                                       const std::vector<ListFilesInfo> &serverEntries,
                                                       bool withStatus)
{
    std::vector<ListFilesInfo> folders;
    std::vector<ListFilesInfo> files;
    if (localItems.isEmpty())
        return folders;
    QSet<QString> serverNames;
    serverNames.reserve(int(serverEntries.size()));
    for (const ListFilesInfo &entry : serverEntries)
        serverNames.insert(entry.name);
    for (const QFileInfo &item : localItems) {
        if (serverNames.contains(item.fileName()))
            continue;
        ListFilesInfo entry;
        entry.objectType = item.isDir() ? QStringLiteral("dir") : QStringLiteral("file");
        entry.repoId = repoId;
        entry.name = item.fileName();
        entry.mtime = item.lastModified().toSecsSinceEpoch();
        entry.size = item.size();
        entry.status = STATUS_LOCAL;
        if (withStatus) {
            PathInfo info;
            localOnlyStatus(repoId, joinPath(path, entry.name), item.filePath(), info);
            entry.status = info.status;
        }
        (item.isDir() ? folders : files).push_back(entry);
    }
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

// ---- path status

void FolderMgr::findRemoteEntry(const QString &repoId, const QString &repoPath, const QDeadlineTimer &deadline,
                                EntryDone done)
{
    QString folder;
    QString name;
    splitFolderAndName(repoPath, &folder, &name);
    getFiles(repoId, folder, deadline, [this, repoId, folder, name, deadline, done](const Listing &listing) {
        for (const ListFilesInfo &candidate : listing.entries) {
            if (candidate.name == name) {
                done(0, candidate);
                return;
            }
        }
        serverEntriesKnown(repoId, folder, listing.code, listing.answered, deadline,
                           [done](bool known) { done(known ? -1 : -2, ListFilesInfo()); });
    });
}

void FolderMgr::pathStatus(const QString &repoId, const QString &repoPath, const QString &localPath,
                           bool existenceOnly, const QDeadlineTimer &deadline, StatusDone done, bool readContent)
{
    findRemoteEntry(repoId, repoPath, deadline,
                    [this, repoId, repoPath, localPath, existenceOnly, deadline, done,
                     readContent](int found, const ListFilesInfo &entry) {
                        const auto info = std::make_shared<PathInfo>();
                        std::vector<ContentChecks::Question> questions;
                        fillStatus(found == 0 ? &entry : nullptr, repoId, repoPath, localPath, *info, existenceOnly,
                                   readContent ? &questions : nullptr,
                                   [info](const PathInfo &settled) { *info = settled; });
                        const int result = found == -2 ? -1 : 0;
                        ContentChecks::instance()->settle(std::move(questions), deadline,
                                                          [info, result, done] { done(result, *info); });
                    });
}

void FolderMgr::fillStatus(const ListFilesInfo *entry, const QString &repoId, const QString &repoPath,
                           const QString &localPath, PathInfo &info, bool existenceOnly,
                           std::vector<ContentChecks::Question> *questions,
                           const std::function<void(const PathInfo &)> &settled) const
{
    // The disk is looked at after the listing, which may have waited.
    const QFileInfo local(localPath);
    const bool localExists = isAccountCachePath(localPath) && localItemExists(local);
    fillStatus(entry, repoId, repoPath, localExists ? &local : nullptr, info, existenceOnly, questions, settled);
}

void FolderMgr::fillStatus(const ListFilesInfo *entry, const QString &repoId, const QString &repoPath,
                           const QFileInfo *local, PathInfo &info, bool existenceOnly,
                           std::vector<ContentChecks::Question> *questions,
                           const std::function<void(const PathInfo &)> &settled) const
{
    PathFacts facts;
    facts.remoteExists = entry != nullptr;
    facts.localExists = local != nullptr;
    info.remote_exists = facts.remoteExists;
    info.local_exists = facts.localExists;
    if (existenceOnly)
        return;
    if (entry) {
        facts.remoteIsDir = entry->objectType == QLatin1String("dir");
        facts.remoteMtime = entry->mtime;
    }
    facts.localIsDir = local && local->isDir();
    if (local && !facts.localIsDir) {
        StampStore *stamps = StampStore::instance();
        StampRecord stamp;
        const bool stamped = stamps->lookup(local->filePath(), &stamp);
        const StampStore::Look look = stamped ? stamps->look(local->filePath(), stamp) : StampStore::Look::Changed;
        // A copy whose content is not read (yet) reads as changed, never
        // as synchronised on a guess.
        facts.localUnchanged = look == StampStore::Look::Unchanged;
        // Without a record, the creation time that the client stamped where
        // the file system keeps one.
        facts.stampedMtime = stamped ? stamp.serverMtime : fileCreationTime(local->filePath());
        if (look == StampStore::Look::ContentDecides && questions) {
            questions->push_back({local->filePath(), stamp,
                                  [facts, repoId, repoPath, info, settled](bool unchanged) mutable {
                                      facts.localUnchanged = unchanged;
                                      applyStatusRules(facts, repoId, repoPath, info);
                                      settled(info);
                                  }});
        }
    }
    applyStatusRules(facts, repoId, repoPath, info);
}

int FolderMgr::localOnlyStatus(const QString &repoId, const QString &repoPath, const QString &localPath,
                               PathInfo &info)
{
    PathStatusRules::applyLocalOnly(QFileInfo(localPath).isDir(), info);
    PathStatusRules::applyTransfers(repoId, repoPath, false, info);
    return 0;
}

void FolderMgr::getPathInfo(const QString &drivePath, bool existenceOnly, const QDeadlineTimer &deadline,
                            StatusDone done)
{
    PathInfo info;
    if (drivePath.split(QLatin1Char('/')).size() <= 4) {
        info.is_dir = 1;
        info.remote_changed = 0;
        info.local_changed = 0;
        info.status = STATUS_REMOTE;
        done(0, info);
        return;
    }
    QString repoId;
    QString repoPath;
    QString localPath;
    if (mapDrivePath(drivePath, repoId, repoPath, localPath) < 0) {
        // Nothing can be found under an unknown library or a refused path.
        PathStatusRules::apply(PathFacts(), info);
        info.local_exists = false;
        info.remote_exists = false;
        done(0, info);
        return;
    }
    pathStatus(
        repoId, repoPath, localPath, existenceOnly, deadline, [done](int, const PathInfo &found) { done(0, found); },
        !existenceOnly);
}

// ---- changes made through the drive

int FolderMgr::createFile(const QString &localPath, quint32 attributes, quint64 unused)
{
    Q_UNUSED(unused)
    if (!isAccountCachePath(localPath))
        return -1;
    if (attributes & kFolderAttribute)
        return makePath(localPath) ? 0 : -1;
    const QString parent = QFileInfo(localPath).path();
    if (!QFileInfo(parent).isDir() && (!makePath(parent) || !QFileInfo(parent).isDir()))
        return -1;
    QFile file(localPath);
    if (!file.open(QIODevice::ReadWrite))
        return -1;
    file.close();
    return 0;
}

void FolderMgr::removeFile(const QString &localPath, const QString &repoId, const QString &repoPath,
                           const QDeadlineTimer &deadline, ChangeDone done)
{
    if (!isAccountCachePath(localPath) || !PathGuard::isRepoId(repoId) || !PathGuard::isSafeRepoPath(repoPath)) {
        done(-1);
        return;
    }
    QString folder;
    QString name;
    splitFolderAndName(repoPath, &folder, &name);
    if (!PathGuard::isSafeName(name)) { // a library root or a path ending in "/"
        done(-1);
        return;
    }
    // A transfer still under way, or one asked for while the server is
    // waited for, would bring the item back when it ends. The hold lasts
    // until the answer.
    const auto hold = std::make_shared<FileMgr::Hold>(repoId, repoPath);
    const ChangeDone answer = [hold, done](int result) { done(result); };
    const quint64 generation = accountGeneration;
    settleUploads(repoId, repoPath, deadline,
                  [this, localPath, repoId, repoPath, generation, deadline, answer](bool settled) {
                      if (!settled) {
                          finishRemove(localPath, repoId, repoPath, generation, false, PathInfo(), deadline, answer);
                          return;
                      }
                      pathStatus(repoId, repoPath, localPath, true, deadline,
                                 [this, localPath, repoId, repoPath, generation, deadline,
                                  answer](int result, const PathInfo &info) {
                                     finishRemove(localPath, repoId, repoPath, generation, result == 0, info,
                                                  deadline, answer);
                                 });
                  });
}

void FolderMgr::finishRemove(const QString &localPath, const QString &repoId, const QString &repoPath,
                             quint64 generation, bool known, const PathInfo &info, const QDeadlineTimer &deadline,
                             const ChangeDone &done)
{
    // The status may have waited for a listing: an account that took over
    // meanwhile owns neither the item nor the session to delete it with.
    if (!isCurrentGeneration(generation)) {
        done(-1);
        return;
    }
    // A local copy removed alone from an item that the server may still
    // have would come back with it, and so would an upload's last bytes.
    if (!known) {
        qDebug("%s(%d): remove refused: its upload goes on, or the server's state of it is unknown", __FILE_NAME__,
               __LINE__);
        done(-1);
        return;
    }
    FileMgr::instance()->dropTasks(repoId, repoPath); // its uploads go with it
    if (info.local_exists && !removePath(localPath)) {
        done(-1);
        return;
    }
    StampStore::instance()->forget(localPath);
    if (!info.remote_exists) {
        if (info.local_exists)
            emit signal_delete_done(repoId, repoPath);
        done(0);
        return;
    }
    if (!isLoggedIn()) {
        done(-1);
        return;
    }
    QString folder;
    QString name;
    splitFolderAndName(repoPath, &folder, &name);
    auto *request = new DeleteFileFolderRequest(account, repoId, folder, name);
    connect(request, &CorvaneApiRequest::failed, this, [request](const ApiError &error) {
        qDebug("%s(%d): delete failed: %s", __FILE_NAME__, __LINE__, qUtf8Printable(error.toString()));
        request->deleteLater();
    });
    // A success that comes after the account changed concerns no cache of the new one.
    sendChange(
        request, deadline,
        [this, request, generation] {
            if (isCurrentGeneration(generation))
                emit signal_delete_done(request->repoId, request->dirPath + QLatin1Char('/') + request->fileNames);
        },
        [done](bool deleted) { done(deleted ? 0 : -1); });
}

void FolderMgr::renameFile(const QString &localPath, const QString &repoId, const QString &repoPath,
                           const QString &newName, const QDeadlineTimer &deadline, ChangeDone done)
{
    if (!isAccountCachePath(localPath) || !PathGuard::isRepoId(repoId) || !PathGuard::isSafeRepoPath(repoPath)
        || !PathGuard::isSafeName(newName)) {
        done(-1);
        return;
    }
    QString folder;
    QString oldName;
    splitFolderAndName(repoPath, &folder, &oldName);
    if (!PathGuard::isSafeName(oldName)) {
        done(-1);
        return;
    }
    // A transfer still under way, or one asked for while the server is
    // waited for, would bring the old name back when it ends. The hold
    // lasts until the answer.
    const auto hold = std::make_shared<FileMgr::Hold>(repoId, repoPath);
    const ChangeDone answer = [hold, done](int result) { done(result); };
    const quint64 generation = accountGeneration;
    const auto look = std::make_shared<RenameLook>();
    const auto finish = [this, localPath, repoId, repoPath, newName, generation, deadline, answer, look] {
        finishRename(localPath, repoId, repoPath, newName, generation, *look, deadline, answer);
    };
    // The item's own status, then its folder's merged listing.
    const auto listFolder = [this, repoId, folder, deadline, look, finish] {
        getAllRepoFiles(
            repoId, folder, true, false, deadline,
            [look, finish](const Listing &listing, bool known) {
                look->listing = listing;
                look->listed = known;
                finish();
            },
            true);
    };
    settleUploads(repoId, repoPath, deadline,
                  [this, localPath, repoId, repoPath, deadline, look, listFolder](bool settled) {
                      if (!settled) {
                          listFolder();
                          return;
                      }
                      pathStatus(repoId, repoPath, localPath, true, deadline,
                                 [look, listFolder](int result, const PathInfo &info) {
                                     look->found = result == 0;
                                     look->info = info;
                                     listFolder();
                                 });
                  });
}

void FolderMgr::finishRename(const QString &localPath, const QString &repoId, const QString &repoPath,
                             const QString &newName, quint64 generation, const RenameLook &look,
                             const QDeadlineTimer &deadline, const ChangeDone &done)
{
    // Both looks may have waited for listings: an account that took over
    // meanwhile owns neither the item nor the session to rename it with.
    if (!isCurrentGeneration(generation)) {
        done(-1);
        return;
    }
    // Renamed locally alone, an item that the server may still have would
    // come back under its old name; a new name the server may already use
    // would make two items one.
    if (!look.found || !look.listed) {
        qDebug("%s(%d): rename refused: its upload goes on, or the server's state of its folder is unknown",
               __FILE_NAME__, __LINE__);
        done(-1);
        return;
    }
    const PathInfo &info = look.info;
    QString folder;
    QString oldName;
    splitFolderAndName(repoPath, &folder, &oldName);
    bool isFolder = false;
    for (const ListFilesInfo &entry : look.listing.entries) {
        if (entry.name == oldName) {
            isFolder = entry.objectType == QLatin1String("dir");
            break;
        }
    }
    const QString name = uniqueName(look.listing.entries, newName, isFolder);
    // A local copy cannot take a name longer than its file system holds: it
    // would stay under the old one and show as an item of its own.
    if (info.local_exists && !PathGuard::namesFitFileSystem(name)) {
        qWarning("%s(%d): rename refused: the new name is longer than the local file system takes", __FILE_NAME__,
                 __LINE__);
        done(-1);
        return;
    }
    const QString renamedLocal = joinPath(QFileInfo(localPath).path(), name);
    const QString renamedPath = joinPath(folder, name);
    if (!info.remote_exists) {
        if (info.local_exists && !renameLocalCopy(localPath, renamedLocal)) {
            done(-1);
            return;
        }
        FileMgr::instance()->moveUploadTasks(repoId, repoPath, repoId, renamedPath);
        emit signal_rename_done(repoId, repoPath, name, false);
        done(0);
        return;
    }
    if (!isLoggedIn()) {
        done(-1);
        return;
    }
    // The server goes first, so that a refused rename leaves the local copy
    // under the name the server still uses.
    const auto onRenamed = [this, repoId, repoPath, name, renamedPath, localPath, renamedLocal, generation] {
        if (localItemExists(QFileInfo(localPath)))
            renameLocalCopy(localPath, renamedLocal);
        if (!isCurrentGeneration(generation))
            return;
        // The uploads still to go send the newest bytes under the new name.
        FileMgr::instance()->moveUploadTasks(repoId, repoPath, repoId, renamedPath);
        emit signal_rename_done(repoId, repoPath, name, true);
    };
    const auto onFailed = [](const ApiError &error) {
        qDebug("%s(%d): rename failed: %s", __FILE_NAME__, __LINE__, qUtf8Printable(error.toString()));
    };
    RenameItemRequest *request = isFolder
        ? static_cast<RenameItemRequest *>(new DirRenameRequest(account, repoId, repoPath, name))
        : new FileRenameRequest(account, repoId, repoPath, name);
    connect(request, &CorvaneApiRequest::failed, this, onFailed);
    connect(request, &CorvaneApiRequest::failed, request, &QObject::deleteLater);
    sendChange(request, deadline, onRenamed, [done](bool renamed) { done(renamed ? 0 : -1); });
}

QString FolderMgr::uniqueName(const std::vector<ListFilesInfo> &entries, const QString &wanted, bool isFolder)
{
    QString base = wanted;
    QString suffix;
    const int dot = wanted.lastIndexOf(QLatin1Char('.'));
    if (!isFolder && dot >= 0) {
        base = wanted.left(dot);
        suffix = wanted.mid(dot + 1);
    }
    const auto candidate = [&](const QString &counter) {
        return suffix.isNull() ? base + counter : base + counter + QLatin1Char('.') + suffix;
    };
    QSet<QString> taken;
    for (const ListFilesInfo &entry : entries)
        taken.insert(entry.name.toLower());
    if (!taken.contains(candidate(QString()).toLower()))
        return candidate(QString());
    for (int n = 1; n < 10000; ++n) {
        const QString name = candidate(QStringLiteral("(%1)").arg(n));
        if (!taken.contains(name.toLower()))
            return name;
    }
    return candidate(QStringLiteral("(%1)").arg(uuidString()));
}

void FolderMgr::copyOrMoveFiles(const QString &srcRepoId, const QString &srcDir, const QString &names,
                                const QString &dstRepoId, const QString &dstDir, qint32 copy,
                                const QDeadlineTimer &deadline, ChangeDone done,
                                const std::function<void(bool)> &outcome)
{
    const auto failed = [outcome] {
        if (outcome)
            outcome(false);
    };
    bool usable = PathGuard::isRepoId(srcRepoId) && PathGuard::isRepoId(dstRepoId)
                  && PathGuard::isSafeRepoPath(srcDir) && PathGuard::isSafeRepoPath(dstDir);
    for (const QString &name : names.split(QLatin1Char(':')))
        usable = usable && PathGuard::isSafeName(name);
    if (!usable) {
        failed();
        done(0);
        return;
    }
    const bool isCopy = copy != 0;
    // A request that goes without reporting success (failed, or never sent) reports false.
    const auto reported = std::make_shared<bool>(false);
    const auto onSuccess = [outcome, reported] {
        qDebug("%s(%d): Copy Success", __FILE_NAME__, __LINE__);
        *reported = true;
        if (outcome)
            outcome(true);
    };
    // Queued: the box comes from the event loop, never inside the reply's
    // own signal, and the command has its answer by then.
    const auto watchFailure = [this, isCopy, reported, failed](CorvaneApiRequest *request) {
        connect(request, &QObject::destroyed, this, [reported, failed] {
            if (!*reported)
                failed();
        });
        connect(request, &CorvaneApiRequest::failed, this,
                [this, request, isCopy](const ApiError &) {
                    if (isCopy)
                        qDebug("%s(%d): Copy Failed", __FILE_NAME__, __LINE__);
                    const QByteArray body = request->readBody();
                    request->deleteLater();
                    showCopyFailure(isCopy, body);
                },
                Qt::QueuedConnection);
    };
    const auto answer = [done](bool succeeded) { done(succeeded ? 1 : 0); };
    if (isCopy) {
        auto *request = new CopyFileRequest(account, srcRepoId, srcDir, names, dstRepoId, dstDir, 1);
        watchFailure(request);
        sendChange(request, deadline, onSuccess, answer);
    } else {
        auto *request = new MoveFileRequest(account, srcRepoId, srcDir, names, dstRepoId, dstDir, 1);
        watchFailure(request);
        sendChange(request, deadline, onSuccess, answer);
    }
}

QString FolderMgr::copyFailureText(bool copy, const QByteArray &replyBody)
{
    const bool quota = replyBody.contains("Quota over");
    if (copy)
        return quota ? tr("Copy file failed! Quota over!") : tr("Copy file failed! Please try again later!");
    return quota ? tr("Move file failed! Quota over!") : tr("Move file failed! Please try again later!");
}

void FolderMgr::settleUploads(const QString &repoId, const QString &repoPath, const QDeadlineTimer &deadline,
                              std::function<void(bool)> done)
{
    if (FileMgr::instance()->uploadsSettled(repoId, repoPath)) {
        done(true);
        return;
    }
    pollSettled(repoId, repoPath, QDeadlineTimer(msWithin(deadline, timings.changeWaitMs)), done);
}

void FolderMgr::pollSettled(const QString &repoId, const QString &repoPath, const QDeadlineTimer &limit,
                            const std::function<void(bool)> &done)
{
    if (FileMgr::instance()->uploadsSettled(repoId, repoPath)) {
        QString folder;
        QString name;
        splitFolderAndName(repoPath, &folder, &name);
        invalidateListing(repoId, folder);
        done(true);
        return;
    }
    if (limit.hasExpired()) {
        qDebug("%s(%d): the upload of %s is still under way", __FILE_NAME__, __LINE__, qUtf8Printable(repoPath));
        done(false);
        return;
    }
    const int ms = int(qMin<qint64>(timings.pollMs, limit.remainingTime()));
    QTimer::singleShot(ms, this, [this, repoId, repoPath, limit, done] { pollSettled(repoId, repoPath, limit, done); });
}

void FolderMgr::showCopyFailure(bool copy, const QByteArray &replyBody)
{
    // Modal for the user, with no loop of its own: nothing waits for it.
    auto *box = new MsgBox(appTitle(), QMessageBox::Warning, copyFailureText(copy, replyBody), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

bool FolderMgr::removeCachedEntry(const QString &repoId, const QString &folder, const QString &name)
{
    const QString id = dirId(repoId, folder);
    if (id.isEmpty())
        return false;
    QMutexLocker locker(&lockB);
    return listingCache.removeEntry(repoId, id, name, now());
}

bool FolderMgr::renameCachedEntry(const QString &repoId, const QString &folder, const QString &oldName,
                                  const QString &newName)
{
    const QString id = dirId(repoId, folder);
    if (id.isEmpty())
        return false;
    QMutexLocker locker(&lockB);
    return listingCache.renameEntry(repoId, id, oldName, newName, now());
}
