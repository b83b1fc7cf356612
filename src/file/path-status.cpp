/*
 * Derives an item's PathInfo fields from facts; applyTransfers may then replace the status that
 * apply or applyLocalOnly set.
 */
#include "file/path-status.h"

#include "file/file-mgr.h"
#include "file/tran-task.h"

void PathStatusRules::apply(const PathFacts &facts, PathInfo &info)
{
    if (facts.remoteExists)
        info.is_dir = facts.remoteIsDir ? 1 : 0;
    else
        info.is_dir = facts.localExists ? (facts.localIsDir ? 1 : 0) : 1;
    info.remote_changed = 0;
    info.local_changed = 0;
    // A folder is always STATUS_REMOTE, whatever its local copy holds.
    if (info.is_dir) {
        info.status = STATUS_REMOTE;
    } else if (!facts.localExists) {
        info.remote_changed = 1;
        info.status = STATUS_REMOTE;
    } else if (!facts.remoteExists) {
        info.local_changed = 1;
        info.status = STATUS_LOCAL;
    } else {
        info.local_changed = facts.localUnchanged ? 0 : 1;
        // The server changed when its time differs from the stamped one: 100 against 90 marks it,
        // and with a local change too the status becomes STATUS_CONFLICT.
        info.remote_changed = facts.remoteMtime != facts.stampedMtime ? 1 : 0;
        if (!info.local_changed)
            info.status = STATUS_SYNCED;
        else
            info.status = info.remote_changed ? STATUS_CONFLICT : STATUS_LOCAL_CHANGED;
    }
}

void PathStatusRules::applyLocalOnly(bool localIsDir, PathInfo &info)
{
    info.is_dir = localIsDir ? 1 : 0;
    info.remote_changed = 0;
    info.local_changed = 1;
    info.status = STATUS_LOCAL;
}

void PathStatusRules::applyTransfers(const QString &repoId, const QString &repoPath, bool askDownload,
                                     PathInfo &info)
{
    FileMgr *transfers = FileMgr::instance();
    if (askDownload) {
        const int download = transfers->downloadTaskState(repoId, repoPath);
        if (download != TASK_NONE) {
            // Any download task stops here, so uploads are not asked about; a failed download
            // keeps the earlier status.
            if (download != DOWNLOAD_FAILED)
                info.status = STATUS_DOWNLOADING;
            return;
        }
    }
    const int upload = transfers->uploadTaskState(repoId, repoPath);
    if (upload != TASK_NONE && upload != UPLOAD_FAILED)
        info.status = STATUS_UPLOADING;
}
