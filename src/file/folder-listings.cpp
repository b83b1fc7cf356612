/*
 * Keeps the drive's view of server folders: a cache of listings keyed by library and folder id, a
 * map from library path to that id, and a cache of listing failures, each behind its own lock.
 * getFiles answers from the failure cache or the listing cache when it can; otherwise it queues
 * the caller under the folder's path key, sends one ListFilesRequest for every waiter, and a timer
 * gives each waiter up by its deadline. A reply is stored only if no change was noted for that
 * folder, its library or all libraries since it was asked, and then every waiter of the folder is
 * answered. listAfresh skips the caches and walks the whole folder page by page.
 */
#include "file/folder-listings.h"

#include "api/api-error.h"
#include "api/requests/list-files-request.h"
#include "file/deadline-ms.h"
#include "file/drive-paths.h"
#include "file/folder-mgr.h"
#include "file/listing-pages.h"
#include "file/path-guard.h"
#include "utils/paths.h"

#include <QDebug>
#include <QMutexLocker>
#include <QTimer>
#include <utility>

namespace {

// Time to live passed to the listing cache for folders of encrypted libraries, in the units of
// mgr.now(); folders of other libraries pass -1.
const qint64 kEncryptedListingTtl = 60;

} // namespace

FolderListings::FolderListings(FolderMgr &mgr) : mgr(mgr)
{
}

// The listing cache is emptied under its own lock first; the empty library then makes
// invalidateListing drop every folder id, so no path reaches a cached listing until a reply sets
// its id again.
void FolderListings::clear()
{
    {
        QMutexLocker locker(&cacheLock);
        listingCache.clear();
    }
    invalidateListing(QString(), QString());
}

void FolderListings::purgeErrors(qint64 now)
{
    QMutexLocker locker(&errorLock);
    errorCache.purge(now);
}

// The folder id is the key of the listing cache: a path with no id here has no cached listing, and
// cachedEntries returns false for it.
void FolderListings::setDirId(const QString &repoId, const QString &path, const QString &folderId)
{
    QMutexLocker locker(&idLock);
    folderIds.insert(DrivePaths::pathKey(repoId, path), folderId);
}

QString FolderListings::dirId(const QString &repoId, const QString &path)
{
    QMutexLocker locker(&idLock);
    return folderIds.value(DrivePaths::pathKey(repoId, path));
}

// Forgets folder ids at one of three scopes: an empty repoId drops all, an empty path drops one
// library, otherwise one folder. With changed, a change is noted at the same scope (the empty key,
// "repoId/" or the path key), which changedSince checks so that a reply already under way is not
// stored. The cached entries stay, but cannot be reached by path until a new reply sets the id.
void FolderListings::invalidateListing(const QString &repoId, const QString &path, bool changed)
{
    if (!repoId.isEmpty() && !path.isEmpty()) {
        // A folder the server lacked may be there now (an upload made it).
        QMutexLocker errors(&errorLock);
        errorCache.forget(DrivePaths::pathKey(repoId, path));
    }
    if (changed)
        noteChange(repoId.isEmpty()  ? QString()
                   : path.isEmpty() ? repoId + QLatin1Char('/')
                                    : DrivePaths::pathKey(repoId, path));
    QMutexLocker locker(&idLock);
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
        folderIds.remove(DrivePaths::pathKey(repoId, path));
    }
}

// Reads the whole folder straight from the server and stores nothing; the answer is an empty
// Listing when logged out, for an invalid id or path, after the account changed, or when any page
// fails.
void FolderListings::listAfresh(const QString &repoId, const QString &path,
                                const std::function<void(const ArrivalNames::Listing &)> &done)
{
    if (!mgr.isLoggedIn() || !PathGuard::isRepoId(repoId) || !PathGuard::isSafeRepoPath(path)) {
        done(ArrivalNames::Listing());
        return;
    }
    // The generation taken here lets each later page stop once the account has changed.
    listPageAfresh(repoId, path, std::make_shared<ListingPages>(kLimit), mgr.accountGeneration, done);
}

void FolderListings::listPageAfresh(const QString &repoId, const QString &path,
                                    const std::shared_ptr<ListingPages> &pages, quint64 generation,
                                    const std::function<void(const ArrivalNames::Listing &)> &done)
{
    if (!mgr.isCurrentGeneration(generation)) {
        done(ArrivalNames::Listing());
        return;
    }
    // pages->nextPage() tells which page to ask for, kLimit entries per page.
    auto *request = new ListFilesRequest(mgr.account, repoId, path, pages->nextPage(), kLimit, 0);
    // total is shared by the two handlers: success2 writes the server's count before success3
    // passes it to pages->add.
    const auto total = std::make_shared<int>(0);
    // The three signals come one after the other from one reply.
    QObject::connect(request, &ListFilesRequest::success2, &mgr,
                     [total](const std::vector<ListFilesInfo> &, int sent, bool) { *total = sent; });
    QObject::connect(request, &ListFilesRequest::success3, &mgr,
            [this, request, generation, repoId, path, pages, total, done](std::vector<ListFilesInfo> infos,
                                                                        QString commitId, QString folderId) {
                request->deleteLater();
                if (!mgr.isCurrentGeneration(generation)) {
                    done(ArrivalNames::Listing());
                    return;
                }
                // An empty folder id falls back to the commit id as the version given to
                // pages->add.
                const QString version = folderId.isEmpty() ? commitId : folderId;
                // add returns true while more pages are due, and the next page is asked with the
                // same pages and generation; otherwise the gathered listing is answered.
                if (pages->add(std::move(infos), *total, version))
                    listPageAfresh(repoId, path, pages, generation, done);
                else
                    done(pages->listing());
            });
    // Any failed page ends the whole walk with an empty listing; pages already gathered are
    // dropped.
    QObject::connect(request, &CorvaneApiRequest::failed, &mgr, [request, done](const ApiError &error) {
        qDebug("%s(%d): fresh listing failed: %s", __FILE_NAME__, __LINE__, qUtf8Printable(error.toString()));
        request->deleteLater();
        done(ArrivalNames::Listing());
    });
    request->send();
}

// Fills message and code only when the error cache finds an entry for the path key at mgr.now();
// otherwise both are left as they were.
bool FolderListings::tryqueryErrorFiles(const QString &repoId, const QString &path, QString &message, qint32 &code)
{
    QMutexLocker locker(&errorLock);
    ListingErrorEntry entry;
    if (!errorCache.lookupNearest(DrivePaths::pathKey(repoId, path), mgr.now(), &entry))
        return false;
    message = entry.message;
    code = entry.code;
    return true;
}

bool FolderListings::tryqueryGetFiles(const QString &repoId, const QString &path, std::vector<ListFilesInfo> &entries)
{
    return cachedEntries(repoId, path, nullptr, &entries);
}

// Two steps: path to folder id under idLock, then the cache lookup under cacheLock, so the two
// locks are never held together. With name the cache is asked for that one entry; cut, where
// given, tells whether the stored listing was cut short. An expired listing counts as missing.
bool FolderListings::cachedEntries(const QString &repoId, const QString &path, const QString *name,
                                   std::vector<ListFilesInfo> *entries, bool *cut)
{
    const QString id = dirId(repoId, path);
    if (id.isEmpty())
        return false;
    QMutexLocker locker(&cacheLock);
    const ListingCache::Lookup found = name ? listingCache.lookupNamed(repoId, id, *name, mgr.now(), entries, cut)
                                            : listingCache.lookup(repoId, id, mgr.now(), entries, cut);
    if (found == ListingCache::Expired)
        qDebug() << "tryqueryGetFiles time Out" << repoId << path;
    return found == ListingCache::Found;
}

// Sends one first-page request and returns false only when logged out. listingAsked counts it as
// under way and returns the change counter as it stands; the destroyed hook ends that count, as
// both handlers delete the request.
bool FolderListings::requestListing(const QString &repoId, const QString &path)
{
    if (!mgr.isLoggedIn())
        return false;
    auto *request = new ListFilesRequest(mgr.account, repoId, path, 0, kLimit, 0);
    const quint64 generation = mgr.accountGeneration;
    const quint64 asked = listingAsked();
    QObject::connect(request, &QObject::destroyed, &mgr, [this] { listingOver(); });
    // Heard as it comes, before the queued entries: whether the folder holds more than the page.
    const auto cut = std::make_shared<bool>(false);
    QObject::connect(request, &ListFilesRequest::success2, &mgr,
                     [cut](const std::vector<ListFilesInfo> &infos, int total, bool hasMore) {
                         *cut = ListingPages::pageIsCut(int(infos.size()), total, hasMore, kLimit);
                     });
    QObject::connect(request, &ListFilesRequest::success3, &mgr,
            [this, request, generation, asked, repoId, path, cut](std::vector<ListFilesInfo> infos,
                                                                  QString commitId, QString folderId) {
                request->deleteLater();
                if (!mgr.isCurrentGeneration(generation))
                    return;
                // Kept, it would stand for the folder as changed: its waiters ask again.
                if (!changedSince(repoId, path, asked))
                    storeListing(infos, repoId, path, commitId, folderId, *cut);
                // Waiters are told even when the reply was not kept: onListingReplied then finds
                // nothing cached and asks again.
                onListingReplied(repoId, path);
            },
            Qt::QueuedConnection);
    QObject::connect(request, &CorvaneApiRequest::failed, &mgr,
            [this, request, generation, asked, repoId, path](const ApiError &error) {
                request->deleteLater();
                if (!mgr.isCurrentGeneration(generation))
                    return;
                // A failure is stored as the folder's error under the same rule, so an error from
                // before a change does not hide the folder after it.
                if (!changedSince(repoId, path, asked))
                    recordListingFailure(repoId, path, error, request->readBody());
                onListingReplied(repoId, path);
            },
            Qt::QueuedConnection);
    request->send();
    return true;
}

// Every change is counted, but recorded by key only while some listing is under way, since
// changedSince is asked only about those; the value stored is the counter after this change.
void FolderListings::noteChange(const QString &key)
{
    QMutexLocker locker(&idLock);
    ++changesHeard;
    if (listingsUnderWay > 0)
        changedAt.insert(key, changesHeard);
}

// Returns the counter before the request, so any later change has a greater number. Example:
// changesHeard is 7 when asked, a rename then stores 8 for its folder, and changedSince with 7 is
// true.
quint64 FolderListings::listingAsked()
{
    QMutexLocker locker(&idLock);
    ++listingsUnderWay;
    return changesHeard;
}

void FolderListings::listingOver()
{
    QMutexLocker locker(&idLock);
    // With none under way, no answer is left to tell the changes by.
    if (--listingsUnderWay == 0)
        changedAt.clear();
}

// Checks the folder's own key, its library's "repoId/" key and the empty key for all libraries; a
// key not recorded reads 0, which is never greater than asked.
bool FolderListings::changedSince(const QString &repoId, const QString &path, quint64 asked)
{
    QMutexLocker locker(&idLock);
    const bool changed = changedAt.value(DrivePaths::pathKey(repoId, path)) > asked
                         || changedAt.value(repoId + QLatin1Char('/')) > asked || changedAt.value(QString()) > asked;
    if (changed)
        qDebug("%s(%d): the listing of %s was asked before a change there: it is not kept", __FILE_NAME__,
               __LINE__, qUtf8Printable(DrivePaths::pathKey(repoId, path)));
    return changed;
}

// The library root is stored under its commit id and other folders under their folder id; the id
// map is set before the entries go in.
void FolderListings::storeListing(const std::vector<ListFilesInfo> &entries, const QString &repoId, const QString &path,
                                  const QString &commitId, const QString &folderId, bool cut)
{
    QString id = DrivePaths::isLibraryRoot(path) ? commitId : folderId;
    if (id.isEmpty())
        id = DrivePaths::pathKey(repoId, path); // a reply without ids still serves its own folder
    std::vector<ListFilesInfo> usable;
    for (const ListFilesInfo &entry : entries) {
        // Entries whose names PathGuard rejects are dropped here, so they are never answered from
        // the cache.
        if (PathGuard::isSafeName(entry.name))
            usable.push_back(entry);
        else
            qDebug() << "folder entry with an unusable name left out in" << repoId << path;
    }
    setDirId(repoId, path, id);
    const qint64 ttl = mgr.repoById(repoId).encrypted ? kEncryptedListingTtl : -1;
    QMutexLocker locker(&cacheLock);
    listingCache.store(repoId, id, usable, mgr.now(), ttl, cut);
}

void FolderListings::recordListingFailure(const QString &repoId, const QString &path, const ApiError &error,
                                          const QByteArray &body)
{
    // Maps the failure to a code: HTTP 468 to no access, a body naming the dir id lookup failure
    // to not found, anything else to the general failure. Time 0 makes storeListingError stamp it
    // with mgr.now().
    qint32 code = LISTING_FAILED;
    if (error.kind == ApiError::Http && error.httpCode == 468)
        code = LISTING_NO_ACCESS;
    else if (body.contains("Failed to get dir id by path"))
        code = LISTING_NOT_FOUND;
    storeListingError(DrivePaths::pathKey(repoId, path), 0, ListingErrorCache::messageFor(code), code);
    qDebug("%s(%d): listing of %s failed: %s", __FILE_NAME__, __LINE__,
           qUtf8Printable(DrivePaths::pathKey(repoId, path)), qUtf8Printable(error.toString()));
}

void FolderListings::storeListingError(const QString &key, qint64 time, const QString &message, qint32 code)
{
    ListingErrorEntry entry;
    entry.time = time > 0 ? time : mgr.now();
    entry.message = message;
    entry.code = code;
    QMutexLocker locker(&errorLock);
    errorCache.store(key, entry);
}

// A cached failure is an answer with no entries, marked answered only when it is not found.
// Otherwise a cached listing is answered with its cut flag; false means nothing is known and the
// server must be asked. Example: a folder whose last request got 468 gives true, code no access,
// answered false.
bool FolderListings::lookUpListing(const QString &repoId, const QString &path, Listing *listing,
                                   const QString *name)
{
    QString message;
    if (tryqueryErrorFiles(repoId, path, message, listing->code)) {
        listing->answered = listing->code == LISTING_NOT_FOUND;
        listing->entries.clear();
        return true;
    }
    listing->code = LISTING_OK;
    listing->entries.clear();
    if (!cachedEntries(repoId, path, name, &listing->entries, &listing->cut))
        return false;
    listing->answered = true;
    return true;
}

bool FolderListings::lookUpEntry(const QString &repoId, const QString &path, const QString &name, Listing *listing)
{
    if (!PathGuard::isRepoId(repoId) || !PathGuard::fitsPathLimit(path) || !PathGuard::isSafeRepoPath(path))
        return false;
    return lookUpListing(repoId, path, listing, &name);
}

void FolderListings::getFiles(const QString &repoId, const QString &path, const QDeadlineTimer &deadline,
                              ListingDone done)
{
    Listing listing;
    if (!PathGuard::isRepoId(repoId) || !PathGuard::fitsPathLimit(path) || !PathGuard::isSafeRepoPath(path)) {
        listing.code = LISTING_NOT_FOUND;
        done(listing);
        return;
    }
    // Logged out, the lookup result is answered at once, with answered still false.
    if (lookUpListing(repoId, path, &listing) || !mgr.isLoggedIn()) {
        done(listing);
        return;
    }
    // One request serves every waiter of the folder.
    const QString key = DrivePaths::pathKey(repoId, path);
    // operator[] creates the list for a first waiter; if its request cannot be sent, the list is
    // removed again.
    std::vector<ListingWaiter> &waiters = listingWaits[key];
    if (waiters.empty() && !requestListing(repoId, path)) {
        listingWaits.remove(key);
        done(listing);
        return;
    }
    // Waiter ids start at 1, as 0 tells giveUpListingWait to end every waiter of the key.
    const quint64 id = ++lastListingWaiter;
    waiters.push_back({id, std::move(done)});
    // msWithin bounds pollMs times polls by what is left of the deadline.
    const int waitMs = msWithin(deadline, mgr.timings.pollMs * mgr.timings.polls);
    QTimer::singleShot(waitMs, &mgr, [this, key, id] { giveUpListingWait(key, id); });
}

void FolderListings::onListingReplied(const QString &repoId, const QString &path)
{
    const QString key = DrivePaths::pathKey(repoId, path);
    std::vector<ListingWaiter> waiters = listingWaits.take(key);
    // An empty list means every waiter was given up already; the reply stays cached for the next
    // one.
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

// Ends one waiter by id, or all of the key with 0, answering each with an empty Listing only after
// the map is updated, so a continuation that asks again starts a fresh wait.
void FolderListings::giveUpListingWait(const QString &key, quint64 waiter)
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

// The map is swapped out before any waiter is answered, so a continuation that calls getFiles
// starts a new wait.
void FolderListings::endListingWaits()
{
    const QHash<QString, std::vector<ListingWaiter>> waits = std::exchange(listingWaits, {});
    for (const std::vector<ListingWaiter> &waiters : waits) {
        for (const ListingWaiter &waiter : waiters)
            waiter.done(Listing());
    }
}

bool FolderListings::removeCachedEntry(const QString &repoId, const QString &folder, const QString &name)
{
    // The change is noted before the id lookup, even when the folder has no id, so a listing under
    // way for it is not stored over the removal.
    noteChange(DrivePaths::pathKey(repoId, folder));
    const QString id = dirId(repoId, folder);
    if (id.isEmpty())
        return false;
    QMutexLocker locker(&cacheLock);
    return listingCache.removeEntry(repoId, id, name, mgr.now());
}

bool FolderListings::renameCachedEntry(const QString &repoId, const QString &folder, const QString &oldName,
                                       const QString &newName)
{
    // Same order as removeCachedEntry; the result is what the cache's renameEntry returns, or
    // false when the folder has no id.
    noteChange(DrivePaths::pathKey(repoId, folder));
    const QString id = dirId(repoId, folder);
    if (id.isEmpty())
        return false;
    QMutexLocker locker(&cacheLock);
    return listingCache.renameEntry(repoId, id, oldName, newName, mgr.now());
}
