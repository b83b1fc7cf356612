#pragma once
// The drive's folder manager: turns drive paths into libraries, folders and
// local copies, lists libraries and folders through caches, gives each item
// its status, and carries out the changes made through the drive.
//
// The face of three parts: the listings with their waiters (FolderListings),
// the items' status (ItemStatus) and the changes (FolderChanges).
//
// Everything runs on the GUI thread except drivePathKey, which the Explorer
// refresh and copy threads call. Whatever waits for the server (a listing, a
// change, an upload to settle) calls its continuation once: at once when
// the caches answer, else later from the event loop, when the answer came or
// the given deadline passed. Nothing here runs an event loop of its own, so nothing
// waits for another caller's wait. Locks are held for single map
// operations, never across a continuation. treeLock guards the library
// tree; it may be held while a lock of the listings is taken, never the
// other way round.

#include "api/server-repo.h"
#include "file/arrival-names.h"
#include "file/drive-paths.h"
#include "file/folder-types.h"
#include "file/listing-error-cache.h"
#include "file/repo-tree.h"
#include "mgr/account.h"
#include "mgr/pathinfo.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class FolderChanges;
class FolderListings;
class ItemStatus;

class FolderMgr : public QObject
{
    Q_OBJECT
public:
    // Clock and waits; tests shorten them.
    struct Timings {
        std::function<qint64()> nowSeconds; // empty: the system clock
        int pollMs = 100; // one look at an upload that is to settle
        int polls = 300; // a listing is waited for pollMs × polls at most
        int changeWaitMs = 10000; // wait for a delete, rename, copy or move
    };

    static FolderMgr *instance();
    ~FolderMgr() override;
    void setTimings(const Timings &timings);

    // Library tree and drive paths.
    void startTimers();
    void setAccount(const Account &account);
    // 0; -1 for fewer than four components; -2 for an unknown library (the
    // repo path is set); -3 for a path inside the library holding a "." or
    // ".." component, a NUL or a hidden copy's name (nothing is set).
    int mapDrivePath(const QString &drivePath, QString &repoId, QString &repoPath, QString &localPath);
    // False unless the drive path maps to an item (not a library root) of a known library.
    bool mapItem(const QString &drivePath, DriveItem *item);
    QString drivePathKey(const QString &drivePath);
    // Empty when the id or the path could lead out of the account's cache folder.
    QString localCachePath(const QString &repoId, const QString &repoPath) const;
    ServerRepo repoById(const QString &repoId);
    QMap<QString, ServerRepo> getAllRepo(qint32 type);
    void refreshRepoData();
    void setDrivePathMap(const QHash<QString, QString> &map);
    // What the 30 s and 60 s timers do.
    void refreshTick();
    void purgeTick();

    // The types the parts share (file/folder-types.h), by their old names.
    using Listing = foldertypes::Listing;
    using ListingDone = foldertypes::ListingDone;
    using MergedDone = foldertypes::MergedDone;
    using StatusDone = foldertypes::StatusDone;
    using EntryDone = foldertypes::EntryDone;
    using ChangeDone = foldertypes::ChangeDone;

    // Folder listings. done comes at once from the caches; otherwise once
    // the folder's reply has been handled, or with code 0 and no entries
    // when the deadline (or pollMs × polls) passed first or the account
    // changed. Waiters for one folder share one request.
    void getFiles(const QString &repoId, const QString &path, const QDeadlineTimer &deadline, ListingDone done);
    // The merged listing: server entries, then the local-only items.
    // wantKnown: whether the server's entries are known is worked out (it
    // may list a folder above), else known is false.
    void getAllRepoFiles(const QString &repoId, const QString &path, bool withLocal, bool withStatus,
                         const QDeadlineTimer &deadline, MergedDone done, bool wantKnown = false);
    bool tryqueryErrorFiles(const QString &repoId, const QString &path, QString &message, qint32 &code);
    bool tryqueryGetFiles(const QString &repoId, const QString &path, std::vector<ListFilesInfo> &entries);
    // Sends one listing request when logged in; false when nothing was sent.
    bool requestListing(const QString &repoId, const QString &path);
    void storeListing(const std::vector<ListFilesInfo> &entries, const QString &repoId, const QString &path,
                      const QString &commitId, const QString &folderId);
    void storeListingError(const QString &key, qint64 time, const QString &message, qint32 code);
    void invalidateListing(const QString &repoId, const QString &path);
    // The folder's entries as the server has them now, never from the cache;
    // done runs once with them (not listed: the server did not answer with
    // them, or the account changed meanwhile).
    void listAfresh(const QString &repoId, const QString &path,
                    const std::function<void(const ArrivalNames::Listing &)> &done);
    // How long a listing is waited for at most.
    int listingWaitMs() const { return timings.pollMs * timings.polls; }
    // Bumped by every account change: work begun under another value concerns no cache of the current account.
    quint64 generation() const { return accountGeneration; }
    // The most entries a fresh listing (listAfresh) reads, in pages.
    static int listingLimit();
    void setDirId(const QString &repoId, const QString &path, const QString &folderId);
    QString dirId(const QString &repoId, const QString &path);

    // Path status. pathStatus gives -1 when whether the server has the item
    // is unknown (its folder could not be listed), 1 when its folder's
    // listing was cut short without it (the server holds more than it sent);
    // the record then shows it as not on the server.
    void getPathInfo(const QString &drivePath, bool existenceOnly, const QDeadlineTimer &deadline,
                     StatusDone done);
    void pathStatus(const QString &repoId, const QString &repoPath, const QString &localPath, bool existenceOnly,
                    const QDeadlineTimer &deadline, StatusDone done);
    int localOnlyStatus(const QString &repoId, const QString &repoPath, const QString &localPath, PathInfo &info);
    // 0 and the entry when the server has the item; -1 when it does not (its
    // folder's whole listing lacks it, or the server lacks a folder above
    // it); -2 when that is unknown; -3 when its folder's listing, cut short,
    // lacks it.
    void findRemoteEntry(const QString &repoId, const QString &repoPath, const QDeadlineTimer &deadline,
                         EntryDone done);

    // Changes made through the drive. A change whose item's presence on the
    // server is unknown fails and touches nothing; a remove or rename asks
    // the server for an item that a listing cut short leaves out. A change goes to the
    // server only when its whole wait ends before the deadline: one cut
    // short would leave its outcome unknown; one that will not go is refused
    // before it changes anything local. done gets the result once; a
    // server success that comes after it still does its part.
    int createFile(const QString &localPath, quint32 attributes, quint64 unused);
    // done(true) where a new item may take the name of repoPath: its
    // folder's listing shows it, or shows all, or the server says it does
    // not hold it past a listing cut short; done(false) where its folder
    // could not be listed. An item the cache holds is no new one.
    void whenNewNameFree(const QString &repoId, const QString &repoPath, const QString &localPath,
                         const QDeadlineTimer &deadline, std::function<void(bool free)> done);
    void removeFile(const QString &localPath, const QString &repoId, const QString &repoPath,
                    const QDeadlineTimer &deadline, ChangeDone done);
    void renameFile(const QString &localPath, const QString &repoId, const QString &repoPath, const QString &newName,
                    const QDeadlineTimer &deadline, ChangeDone done);
    // done gets 1 when the server reported success within the wait, else 0.
    // outcome, if given, runs once: with true when the server reports
    // success, also after the wait has ended, and with false otherwise.
    void copyOrMoveFiles(const QString &srcRepoId, const QString &srcDir, const QString &names,
                         const QString &dstRepoId, const QString &dstDir, qint32 copy, const QDeadlineTimer &deadline,
                         ChangeDone done, const std::function<void(bool)> &outcome = {});
    static QString uniqueName(const std::vector<ListFilesInfo> &entries, const QString &wanted, bool isFolder);
    bool removeCachedEntry(const QString &repoId, const QString &folder, const QString &name);
    bool renameCachedEntry(const QString &repoId, const QString &folder, const QString &oldName,
                           const QString &newName);
    // The failure text of a copy or move, chosen by the server's reply body.
    static QString copyFailureText(bool copy, const QByteArray &replyBody);
    // Looks every pollMs until no upload of the item meets a change of it on
    // the server (FileMgr::uploadsSettled), at most as long as a change
    // waits and never past the deadline; false when one still runs then. An
    // upload that ended meanwhile changed its folder: the listing that the
    // change looks the item up in is dropped.
    void settleUploads(const QString &repoId, const QString &repoPath, const QDeadlineTimer &deadline,
                       std::function<void(bool settled)> done);

    // A local item as the drive shows it: links are never followed or shown.
    static bool localItemExists(const QFileInfo &info);

signals:
    void signal_delete_done(QString repo_id, QString repo_path);
    void signal_rename_done(QString repo_id, QString repo_path, QString new_name, bool could_change);
    void signal_copy_done(QString repo_id, QString repo_path);
    void signal_move_done(QString repo_id, QString repo_path);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // The parts behind the face share its account, clock and library tree.
    friend class FolderListings;
    friend class ItemStatus;
    friend class FolderChanges;

    FolderMgr();
    qint64 now() const;
    bool isLoggedIn() const { return account.isValid(); }
    bool isAccountCachePath(const QString &localPath) const;
    bool isCurrentGeneration(quint64 generation) const { return generation == accountGeneration; }

    void onReposListed(const std::vector<ServerRepo> &repos);
    void queryHeads();
    void onHeadReply(const QString &repoId, const QString &commitId);

    // Their replies and timers come to the face, on the GUI thread.
    const std::unique_ptr<FolderListings> listings;
    const std::unique_ptr<ItemStatus> statuses;
    const std::unique_ptr<FolderChanges> changes;

    QMutex treeLock;
    RepoTree tree;

    int refreshTimerId = 0;
    int purgeTimerId = 0;
    Account account;
    // The account's cache folder, computed once per account.
    QString cacheDir;
    // Bumped by every account change, so replies to an earlier account's
    // requests never reach the new account's caches.
    quint64 accountGeneration = 0;
    Timings timings;
};
