#pragma once
// The status of drive items for the folder manager: whether the server has
// an item (from its folder's listing, or a folder above that the server
// lacks), and what its local copy and transfers make of it, for one path or
// a whole merged listing. GUI thread only.

#include "file/content-checks.h"
#include "file/folder-types.h"

#include <QFileInfo>
#include <QDeadlineTimer>
#include <QString>
#include <memory>
#include <vector>

class FolderMgr;

class ItemStatus
{
public:
    using Listing = foldertypes::Listing;
    using MergedDone = foldertypes::MergedDone;
    using StatusDone = foldertypes::StatusDone;
    using EntryDone = foldertypes::EntryDone;
    using ListingDone = foldertypes::ListingDone;

    explicit ItemStatus(FolderMgr &mgr);

    void getAllRepoFiles(const QString &repoId, const QString &path, bool withLocal, bool withStatus,
                         const QDeadlineTimer &deadline, MergedDone done, bool wantKnown);
    void getPathInfo(const QString &drivePath, bool existenceOnly, const QDeadlineTimer &deadline,
                     StatusDone done);
    // readContent: a copy that only its content can tell unchanged is read
    // (off the GUI thread) before done, up to the deadline; else, as when the
    // deadline comes first, it reads as changed.
    void pathStatus(const QString &repoId, const QString &repoPath, const QString &localPath, bool existenceOnly,
                    const QDeadlineTimer &deadline, StatusDone done, bool readContent = false);
    int localOnlyStatus(const QString &repoId, const QString &repoPath, const QString &localPath, PathInfo &info);
    void findRemoteEntry(const QString &repoId, const QString &repoPath, const QDeadlineTimer &deadline,
                         EntryDone done);

private:
    // The status of an item from its server entry (null: none) and its
    // local copy. A copy that only its content can tell unchanged reads as
    // changed; with questions given, its content is asked for there, and
    // settled gets the status once it is known.
    void fillStatus(const ListFilesInfo *entry, const QString &repoId, const QString &repoPath,
                    const QString &localPath, PathInfo &info, bool existenceOnly,
                    std::vector<ContentChecks::Question> *questions = nullptr,
                    const std::function<void(const PathInfo &)> &settled = {}) const;
    // The same with the local copy already looked at (null: none).
    void fillStatus(const ListFilesInfo *entry, const QString &repoId, const QString &repoPath,
                    const QFileInfo *local, PathInfo &info, bool existenceOnly,
                    std::vector<ContentChecks::Question> *questions = nullptr,
                    const std::function<void(const PathInfo &)> &settled = {}) const;
    // A local folder's items as the drive shows them, by name without regard to case.
    static QFileInfoList localFolderItems(const QString &localFolder);
    // findRemoteEntry's way up from the item through folders whose listing failed.
    struct EntryClimb
    {
        QString repoId;
        QString path; // the item, then the folders above it
        int levels = 0; // above the item
        QDeadlineTimer deadline;
        EntryDone done;
    };
    void climbToEntry(const std::shared_ptr<EntryClimb> &climb);
    // False once climb->done has had the answer.
    bool climbOneLevel(const std::shared_ptr<EntryClimb> &climb, const QString &folder, const QString &name,
                       const Listing &listing);
    // Whether the server's entries of a folder whose listing gave code (and
    // answered) are known: it was listed, or a folder above lacks it.
    void serverEntriesKnown(const QString &repoId, const QString &path, qint32 code, bool answered,
                            const QDeadlineTimer &deadline, std::function<void(bool known)> done);
    // done gets the listing with the local items, once the content of the
    // copies that need it is read or the deadline has passed.
    void mergeLocal(const QString &repoId, const QString &path, Listing listing, bool withLocal, bool withStatus,
                    const QDeadlineTimer &deadline, const ListingDone &done);
    std::vector<ListFilesInfo> localOnlyEntries(const QString &repoId, const QString &path,
                                                const QFileInfoList &localItems,
                                                const std::vector<ListFilesInfo> &serverEntries,
                                                bool withStatus);

    FolderMgr &mgr;
};
