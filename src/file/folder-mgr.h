#pragma once
// The drive's folder manager: turns drive paths into libraries, folders and
// local copies, lists libraries and folders through caches, gives each item
// its status, and carries out the changes made through the drive.
//
// Everything runs on the GUI thread except drivePathKey, which the Explorer
// refresh and copy threads call. Listings and server changes wait in nested
// event loops, so every entry point can be entered again before an earlier
// call returns: caches are looked up afresh after every wait, and no lock is
// held while an event loop runs. Locks: A guards the failure cache; B the
// library tree and the listing cache; C the folder ids. B may be held while C
// is taken, never the other way round.

#include "api/server-repo.h"
#include "file/arrival-names.h"
#include "file/listing-cache.h"
#include "file/listing-error-cache.h"
#include "file/repo-tree.h"
#include "mgr/account.h"
#include "mgr/pathinfo.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class ApiError;

class FolderMgr : public QObject
{
    Q_OBJECT
public:
    // Clock and waits; tests shorten them.
    struct Timings {
        std::function<qint64()> nowSeconds; // empty: the system clock
        int pollMs = 100; // one listing poll
        int polls = 300; // listing polls before giving up
        int changeWaitMs = 10000; // wait for a delete, rename, copy or move
    };

    static FolderMgr *instance();
    void setTimings(const Timings &timings);

    // Library tree and drive paths.
    void startTimers();
    void setAccount(const Account &account);
    // 0; -1 for fewer than four components; -2 for an unknown library (the
    // repo path is set); -3 for a path inside the library holding a "." or
    // ".." component or a NUL (nothing is set).
    int mapDrivePath(const QString &drivePath, QString &repoId, QString &repoPath, QString &localPath);
    static QString pathKey(const QString &repoId, const QString &path);
    QString drivePathKey(const QString &drivePath);
    // Empty when the id or the path could lead out of the account's cache folder.
    QString localCachePath(const QString &repoId, const QString &repoPath) const;
    // The account's own cache folder, ending in "/"; empty when there is none.
    // The transfer manager's too.
    static QString accountCacheDirOf(const Account &account);
    ServerRepo repoById(const QString &repoId);
    QMap<QString, ServerRepo> getAllRepo(qint32 type);
    void refreshRepoData();
    void setDrivePathMap(const QHash<QString, QString> &map);
    // What the 30 s and 60 s timers do.
    void refreshTick();
    void purgeTick();

    // Folder listings. answered, if given, tells whether the server's entries
    // came (from the cache or the server), or the server said that it does
    // not have the folder; not after a failure, no access or no answer.
    std::vector<ListFilesInfo> getFiles(const QString &repoId, const QString &path, qint32 &code,
                                        bool *answered = nullptr);
    // known, if given, tells whether the server's entries of the folder are
    // known: it was listed, or the server does not have it.
    std::vector<ListFilesInfo> getAllRepoFiles(const QString &repoId, const QString &path, bool withLocal,
                                               bool withStatus, qint32 *code, bool *known = nullptr);
    bool tryqueryErrorFiles(const QString &repoId, const QString &path, QString &message, qint32 &code);
    bool tryqueryGetFiles(const QString &repoId, const QString &path, std::vector<ListFilesInfo> &entries);
    // Sends one listing request when logged in; what it gives is true once
    // its reply has been handled (null when nothing was sent).
    std::shared_ptr<const bool> requestListing(const QString &repoId, const QString &path);
    void storeListing(const std::vector<ListFilesInfo> &entries, const QString &repoId, const QString &path,
                      const QString &commitId, const QString &folderId);
    void storeListingError(const QString &key, qint64 time, const QString &message, qint32 code);
    void invalidateListing(const QString &repoId, const QString &path);
    // The folder's entries as the server has them now, never from the cache;
    // done runs once with them (not listed: the server did not answer with
    // them, or the account changed meanwhile).
    void listAfresh(const QString &repoId, const QString &path,
                    const std::function<void(const ArrivalNames::Listing &)> &done);
    // The same, waited for, at most as long as a listing is.
    ArrivalNames::Listing waitForFreshListing(const QString &repoId, const QString &path);
    // Bumped by every account change: work begun under another value concerns no cache of the current account.
    quint64 generation() const { return accountGeneration; }
    static int listingLimit();
    void setDirId(const QString &repoId, const QString &path, const QString &folderId);
    QString dirId(const QString &repoId, const QString &path);
    static QString joinPath(const QString &folder, const QString &name);
    void sleep(int ms);

    // Path status. pathStatus answers -1 when whether the server has the
    // item is unknown (its folder could not be listed); the record then
    // shows it as not on the server.
    int getPathInfo(const QString &drivePath, PathInfo &info, bool existenceOnly);
    int pathStatus(const QString &repoId, const QString &repoPath, const QString &localPath, PathInfo &info,
                   bool existenceOnly);
    int localOnlyStatus(const QString &repoId, const QString &repoPath, const QString &localPath, PathInfo &info);
    // 0 and the entry when the server has the item; -1 when it does not (its
    // folder's listing lacks it, or the server lacks a folder above it); -2
    // when that is unknown.
    int findRemoteEntry(const QString &repoId, const QString &repoPath, ListFilesInfo &entry);

    // Changes made through the drive. A change whose item's presence on the
    // server is unknown fails and touches nothing.
    int createFile(const QString &localPath, quint32 attributes, quint64 unused);
    int removeFile(const QString &localPath, const QString &repoId, const QString &repoPath);
    int renameFile(const QString &localPath, const QString &repoId, const QString &repoPath, const QString &newName);
    // outcome, if given, runs once: with true when the server reports
    // success, also after the wait has ended, and with false otherwise.
    int copyOrMoveFiles(const QString &srcRepoId, const QString &srcDir, const QString &names,
                        const QString &dstRepoId, const QString &dstDir, qint32 copy,
                        const std::function<void(bool)> &outcome = {});
    static QString uniqueName(const std::vector<ListFilesInfo> &entries, const QString &wanted, bool isFolder);
    bool removeCachedEntry(const QString &repoId, const QString &folder, const QString &name);
    bool renameCachedEntry(const QString &repoId, const QString &folder, const QString &oldName,
                           const QString &newName);
    // The failure text of a copy or move, chosen by the server's reply body.
    static QString copyFailureText(bool copy, const QByteArray &replyBody);
    // Waits until no upload of the item meets a change of it on the server
    // (FileMgr::uploadsSettled), at most as long as a change waits; false
    // when one still runs then. An upload that ended meanwhile changed its
    // folder: the listing that the change looks the item up in is dropped.
    bool settleUploads(const QString &repoId, const QString &repoPath);

signals:
    void signal_delete_done(QString repo_id, QString repo_path);
    void signal_rename_done(QString repo_id, QString repo_path, QString new_name, bool could_change);
    void signal_copy_done(QString repo_id, QString repo_path);
    void signal_move_done(QString repo_id, QString repo_path);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    FolderMgr();
    qint64 now() const;
    bool isLoggedIn() const { return account.isValid(); }
    bool isAccountCachePath(const QString &localPath) const;
    bool isCurrentGeneration(quint64 generation) const { return generation == accountGeneration; }

    void onReposListed(const std::vector<ServerRepo> &repos);
    void queryHeads();
    void onHeadReply(const QString &repoId, const QString &commitId);
    // The status of an item from its server entry (null: none) and its local copy.
    void fillStatus(const ListFilesInfo *entry, const QString &repoId, const QString &repoPath,
                    const QString &localPath, PathInfo &info, bool existenceOnly) const;
    // The same with the local copy already looked at (null: none).
    void fillStatus(const ListFilesInfo *entry, const QString &repoId, const QString &repoPath,
                    const QFileInfo *local, PathInfo &info, bool existenceOnly) const;
    // A local folder's items as the drive shows them, by name without regard to case.
    static QFileInfoList localFolderItems(const QString &localFolder);
    void recordListingFailure(const QString &repoId, const QString &path, const ApiError &error,
                              const QByteArray &body);
    // Whether the server's entries of a folder whose listing gave code (and
    // answered) are known: it was listed, or a folder above lacks it.
    bool serverEntriesKnown(const QString &repoId, const QString &path, qint32 code, bool answered);
    std::vector<ListFilesInfo> localOnlyEntries(const QString &repoId, const QString &path,
                                                const QFileInfoList &localItems,
                                                const std::vector<ListFilesInfo> &serverEntries,
                                                bool withStatus);
    void showCopyFailure(bool copy, const QByteArray &replyBody);
    // Sends a server change and waits for it in a nested loop; true when it
    // succeeded within waitMs. The caller connects the failure handling, which
    // releases the request; success releases it here.
    template <typename Request, typename OnSuccess>
    bool sendAndWait(Request *request, int waitMs, OnSuccess onSuccess);

    QMutex lockA;
    ListingErrorCache errorCache;

    QMutex lockB;
    RepoTree tree;
    ListingCache listingCache;

    QMutex lockC;
    QHash<QString, QString> folderIds;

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
