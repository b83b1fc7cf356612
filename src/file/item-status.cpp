#include "file/item-status.h"

#include "file/file-mgr.h"
#include "file/folder-listings.h"
#include "file/path-status.h"
#include "file/stamp-store.h"
#include "platform/filetimes.h"
#include "utils/paths.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QSet>

ItemStatus::ItemStatus(FolderMgr &mgr) : mgr(mgr)
{
}

void ItemStatus::serverEntriesKnown(const QString &repoId, const QString &path, qint32 code, bool answered,
                                    const QDeadlineTimer &deadline, std::function<void(bool)> done)
{
    if (answered) {
        done(true);
        return;
    }
    // Only a failure that the server answered can mean a folder it does not
    // have; no answer and no access say nothing.
    if (code != LISTING_FAILED || FolderMgr::isLibraryRoot(path)) {
        done(false);
        return;
    }
    findRemoteEntry(repoId, path, deadline, [done](int found, const ListFilesInfo &) { done(found == -1); });
}

void ItemStatus::getAllRepoFiles(const QString &repoId, const QString &path, bool withLocal, bool withStatus,
                                 const QDeadlineTimer &deadline, MergedDone done, bool wantKnown)
{
    const auto merge = [this, repoId, path, withLocal, withStatus, deadline, done, wantKnown](const Listing &listing) {
        if (!wantKnown) {
            done(mergeLocal(repoId, path, listing, withLocal, withStatus), false);
            return;
        }
        serverEntriesKnown(repoId, path, listing.code, listing.answered, deadline,
                           [this, repoId, path, listing, withLocal, withStatus, done](bool known) {
                               done(mergeLocal(repoId, path, listing, withLocal, withStatus), known);
                           });
    };
    mgr.listings->getFiles(repoId, path, deadline, merge);
}

FolderMgr::Listing ItemStatus::mergeLocal(const QString &repoId, const QString &path, Listing listing,
                                          bool withLocal, bool withStatus)
{
    if (listing.code == LISTING_NO_ACCESS) {
        listing.entries.clear();
        return listing;
    }
    if (!withLocal)
        return listing;
    std::vector<ListFilesInfo> &entries = listing.entries;
    // One look at the local folder serves every entry: nothing per entry
    // goes to the disk unless the entry has a local copy.
    const QFileInfoList localItems = localFolderItems(mgr.localCachePath(repoId, path));
    QHash<QString, int> localIndex;
    for (int i = 0; i < localItems.size(); ++i)
        localIndex.insert(localItems.at(i).fileName(), i);
    if (withStatus) {
        // An entry's path costs an allocation: it is made only when a
        // transfer could be asked for it.
        const bool anyTransfers = FileMgr::instance()->hasTasks();
        for (ListFilesInfo &entry : entries) {
            if (entry.objectType == QLatin1String("dir")) {
                entry.status = STATUS_REMOTE;
                continue;
            }
            // The entry is at hand: no second look into the listing.
            const int local = localIndex.isEmpty() ? -1 : localIndex.value(entry.name, -1);
            PathInfo info;
            fillStatus(&entry, repoId, anyTransfers ? FolderMgr::joinPath(path, entry.name) : QString(),
                       local < 0 ? nullptr : &localItems.at(local), info, false);
            entry.status = info.status;
        }
    }
    const std::vector<ListFilesInfo> localOnly = localOnlyEntries(repoId, path, localItems, entries, withStatus);
    entries.insert(entries.end(), localOnly.begin(), localOnly.end());
    return listing;
}

QFileInfoList ItemStatus::localFolderItems(const QString &localFolder)
{
    if (localFolder.isEmpty() || !QFileInfo(localFolder).isDir())
        return {};
    // Links are never followed or shown.
    return QDir(localFolder).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot
                                               | QDir::NoSymLinks,
                                           QDir::Name | QDir::IgnoreCase);
}

std::vector<ListFilesInfo> ItemStatus::localOnlyEntries(const QString &repoId, const QString &path,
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
            localOnlyStatus(repoId, FolderMgr::joinPath(path, entry.name), item.filePath(), info);
            entry.status = info.status;
        }
        (item.isDir() ? folders : files).push_back(entry);
    }
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

// ---- path status

void ItemStatus::findRemoteEntry(const QString &repoId, const QString &repoPath, const QDeadlineTimer &deadline,
                                 EntryDone done)
{
    QString folder;
    QString name;
    splitFolderAndName(repoPath, &folder, &name);
    const auto look = [this, repoId, folder, name, deadline, done](const Listing &listing) {
        for (const ListFilesInfo &candidate : listing.entries) {
            if (candidate.name == name) {
                done(0, candidate);
                return;
            }
        }
        serverEntriesKnown(repoId, folder, listing.code, listing.answered, deadline,
                           [done](bool known) { done(known ? -1 : -2, ListFilesInfo()); });
    };
    mgr.listings->getFiles(repoId, folder, deadline, look);
}

void ItemStatus::pathStatus(const QString &repoId, const QString &repoPath, const QString &localPath,
                            bool existenceOnly, const QDeadlineTimer &deadline, StatusDone done)
{
    findRemoteEntry(repoId, repoPath, deadline,
                    [this, repoId, repoPath, localPath, existenceOnly, done](int found, const ListFilesInfo &entry) {
                        PathInfo info;
                        fillStatus(found == 0 ? &entry : nullptr, repoId, repoPath, localPath, info, existenceOnly);
                        done(found == -2 ? -1 : 0, info);
                    });
}

void ItemStatus::fillStatus(const ListFilesInfo *entry, const QString &repoId, const QString &repoPath,
                            const QString &localPath, PathInfo &info, bool existenceOnly) const
{
    // The disk is looked at after the listing, which may have waited.
    const QFileInfo local(localPath);
    const bool localExists = mgr.isAccountCachePath(localPath) && FolderMgr::localItemExists(local);
    fillStatus(entry, repoId, repoPath, localExists ? &local : nullptr, info, existenceOnly);
}

void ItemStatus::fillStatus(const ListFilesInfo *entry, const QString &repoId, const QString &repoPath,
                            const QFileInfo *local, PathInfo &info, bool existenceOnly) const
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
        StampRecord stamp;
        const bool stamped = StampStore::instance()->lookup(local->filePath(), &stamp);
        facts.localUnchanged = stamped && StampStore::instance()->isUnchanged(local->filePath(), stamp);
        // Without a record, the creation time that the client stamped where
        // the file system keeps one.
        facts.stampedMtime = stamped ? stamp.serverMtime : fileCreationTime(local->filePath());
    }
    PathStatusRules::apply(facts, info);
    if (!info.is_dir)
        PathStatusRules::applyTransfers(repoId, repoPath, true, info);
}

int ItemStatus::localOnlyStatus(const QString &repoId, const QString &repoPath, const QString &localPath,
                                PathInfo &info)
{
    PathStatusRules::applyLocalOnly(QFileInfo(localPath).isDir(), info);
    PathStatusRules::applyTransfers(repoId, repoPath, false, info);
    return 0;
}

void ItemStatus::getPathInfo(const QString &drivePath, bool existenceOnly, const QDeadlineTimer &deadline,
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
    if (mgr.mapDrivePath(drivePath, repoId, repoPath, localPath) < 0) {
        // Nothing can be found under an unknown library or a refused path.
        PathStatusRules::apply(PathFacts(), info);
        info.local_exists = false;
        info.remote_exists = false;
        done(0, info);
        return;
    }
    pathStatus(repoId, repoPath, localPath, existenceOnly, deadline,
               [done](int, const PathInfo &found) { done(0, found); });
}
