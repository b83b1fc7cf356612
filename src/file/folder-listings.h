#pragma once
// The folder listings of the drive's folder manager: the listing cache, the
// recorded failures, the folder ids, and the waits for a folder's reply.
// Waiters for one folder share one request; each wait ends by its deadline.
//
// GUI thread, except the cache look-ups that the refresh and copy threads
// make through FolderMgr. Locks are held for single map operations, never
// across a continuation, and never one inside another: errorLock guards the
// failure cache, cacheLock the listing cache, idLock the folder ids and the
// changes heard while listings are under way.

#include "file/arrival-names.h"
#include "file/folder-types.h"
#include "file/listing-cache.h"
#include "file/listing-error-cache.h"

#include <QHash>
#include <QMutex>
#include <QDeadlineTimer>
#include <QString>
#include <memory>
#include <vector>

class FolderMgr;
class ApiError;
class ListingPages;

class FolderListings
{
public:
    using Listing = foldertypes::Listing;
    using ListingDone = foldertypes::ListingDone;
    static constexpr int kLimit = 1000; // the most entries one listing holds

    explicit FolderListings(FolderMgr &mgr);

    void getFiles(const QString &repoId, const QString &path, const QDeadlineTimer &deadline, ListingDone done);
    bool tryqueryErrorFiles(const QString &repoId, const QString &path, QString &message, qint32 &code);
    bool tryqueryGetFiles(const QString &repoId, const QString &path, std::vector<ListFilesInfo> &entries);
    // What getFiles would answer at once from the caches, with the entries
    // cut to the first called name: one item is looked up without a copy of
    // its whole folder. False when getFiles would not answer at once.
    bool lookUpEntry(const QString &repoId, const QString &path, const QString &name, Listing *listing);
    bool requestListing(const QString &repoId, const QString &path);
    // cut: the server holds more entries than these.
    void storeListing(const std::vector<ListFilesInfo> &entries, const QString &repoId, const QString &path,
                      const QString &commitId, const QString &folderId, bool cut = false);
    void storeListingError(const QString &key, qint64 time, const QString &message, qint32 code);
    // changed: the folder changed on the server, so that a listing of it
    // under way may show it as it was; false where it is only read again.
    void invalidateListing(const QString &repoId, const QString &path, bool changed = true);
    void listAfresh(const QString &repoId, const QString &path,
                    const std::function<void(const ArrivalNames::Listing &)> &done);
    void setDirId(const QString &repoId, const QString &path, const QString &folderId);
    QString dirId(const QString &repoId, const QString &path);
    bool removeCachedEntry(const QString &repoId, const QString &folder, const QString &name);
    bool renameCachedEntry(const QString &repoId, const QString &folder, const QString &oldName,
                           const QString &newName);
    // The account changed: the cache is emptied and every wait ends without an answer.
    void clear();
    void endListingWaits();
    void purgeErrors(qint64 now);

private:
    // One page of a fresh listing, then the next while the folder holds more.
    void listPageAfresh(const QString &repoId, const QString &path, const std::shared_ptr<ListingPages> &pages,
                        quint64 generation, const std::function<void(const ArrivalNames::Listing &)> &done);
    void recordListingFailure(const QString &repoId, const QString &path, const ApiError &error,
                              const QByteArray &body);
    // The folder's listing or recorded failure from the caches; false when
    // neither holds. With name, the entries are cut to the first so called.
    bool lookUpListing(const QString &repoId, const QString &path, Listing *listing,
                       const QString *name = nullptr);
    // The cached entries of the folder, or with name the first so called,
    // and whether the server held more; false when no fresh listing of it is cached.
    bool cachedEntries(const QString &repoId, const QString &path, const QString *name,
                       std::vector<ListFilesInfo> *entries, bool *cut = nullptr);
    // A listing reply of the current account was handled: its waiters get it.
    void onListingReplied(const QString &repoId, const QString &path);
    void giveUpListingWait(const QString &key, quint64 waiter);
    // A change in the folder of key: listings under way may tell of it as it was.
    void noteChange(const QString &key);
    // A listing is asked for: the count of changes so far, to tell its answer by.
    quint64 listingAsked();
    void listingOver();
    // Whether the folder changed since a listing asked at count `asked`:
    // its answer may show the folder as it was before.
    bool changedSince(const QString &repoId, const QString &path, quint64 asked);

    FolderMgr &mgr;

    QMutex errorLock;
    ListingErrorCache errorCache;

    QMutex cacheLock;
    ListingCache listingCache;

    QMutex idLock;
    QHash<QString, QString> folderIds;
    // Changes heard (invalidateListing) while listings were under way, by
    // folder key, "<library id>/" or "" for all, with the count at the last.
    quint64 changesHeard = 0;
    QHash<QString, quint64> changedAt;
    int listingsUnderWay = 0;

    // Listings waited for, by path key; each has its request under way.
    struct ListingWaiter
    {
        quint64 id;
        ListingDone done;
    };
    QHash<QString, std::vector<ListingWaiter>> listingWaits;
    quint64 lastListingWaiter = 0;
};
