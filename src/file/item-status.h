#pragma once
// The status of drive items for the folder manager: whether the server has
// an item (from its folder's listing, or a folder above that the server
// lacks), and what its local copy and transfers make of it, for one path or
// a whole merged listing. GUI thread only.

#include "file/folder-mgr.h"

#include <QFileInfo>
#include <QString>
#include <vector>

class ItemStatus
{
public:
    using Listing = FolderMgr::Listing;
    using MergedDone = FolderMgr::MergedDone;
    using StatusDone = FolderMgr::StatusDone;
    using EntryDone = FolderMgr::EntryDone;

    explicit ItemStatus(FolderMgr &mgr);

    void getAllRepoFiles(const QString &repoId, const QString &path, bool withLocal, bool withStatus,
                         const QDeadlineTimer &deadline, MergedDone done, bool wantKnown);
    void getPathInfo(const QString &drivePath, bool existenceOnly, const QDeadlineTimer &deadline,
                     StatusDone done);
    void pathStatus(const QString &repoId, const QString &repoPath, const QString &localPath, bool existenceOnly,
                    const QDeadlineTimer &deadline, StatusDone done);
    int localOnlyStatus(const QString &repoId, const QString &repoPath, const QString &localPath, PathInfo &info);
    void findRemoteEntry(const QString &repoId, const QString &repoPath, const QDeadlineTimer &deadline,
                         EntryDone done);

private:
    // The status of an item from its server entry (null: none) and its local copy.
    void fillStatus(const ListFilesInfo *entry, const QString &repoId, const QString &repoPath,
                    const QString &localPath, PathInfo &info, bool existenceOnly) const;
    // The same with the local copy already looked at (null: none).
    void fillStatus(const ListFilesInfo *entry, const QString &repoId, const QString &repoPath,
                    const QFileInfo *local, PathInfo &info, bool existenceOnly) const;
    // A local folder's items as the drive shows them, by name without regard to case.
    static QFileInfoList localFolderItems(const QString &localFolder);
    // Whether the server's entries of a folder whose listing gave code (and
    // answered) are known: it was listed, or a folder above lacks it.
    void serverEntriesKnown(const QString &repoId, const QString &path, qint32 code, bool answered,
                            const QDeadlineTimer &deadline, std::function<void(bool known)> done);
    Listing mergeLocal(const QString &repoId, const QString &path, Listing listing, bool withLocal,
                       bool withStatus);
    std::vector<ListFilesInfo> localOnlyEntries(const QString &repoId, const QString &path,
                                                const QFileInfoList &localItems,
                                                const std::vector<ListFilesInfo> &serverEntries,
                                                bool withStatus);

    FolderMgr &mgr;
};
