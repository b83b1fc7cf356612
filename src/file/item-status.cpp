#include "file/item-status.h"

#include "file/drive-paths.h"
#include "file/file-mgr.h"
#include "file/folder-listings.h"
#include "file/folder-mgr.h"
#include "file/path-status.h"
#include "file/stamp-store.h"
#include "platform/filetimes.h"
#include "platform/hidden-copies.h"
#include "utils/paths.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QSet>

namespace {

void applyStatusRules(const PathFacts &facts, const QString &repoId, const QString &repoPath, PathInfo &info)
{
    PathStatusRules::apply(facts, info);
    if (!info.is_dir)
        PathStatusRules::applyTransfers(repoId, repoPath, true, info);
}

} // namespace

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
    if (code != LISTING_FAILED || DrivePaths::isLibraryRoot(path)) {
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
            mergeLocal(repoId, path, listing, withLocal, withStatus, deadline,
                       [done](const Listing &merged) { done(merged, false); });
            return;
        }
        serverEntriesKnown(repoId, path, listing.code, listing.answered, deadline,
                           [this, repoId, path, listing, withLocal, withStatus, deadline, done](bool known) {
                               mergeLocal(repoId, path, listing, withLocal, withStatus, deadline,
                                          [done, known](const Listing &merged) { done(merged, known); });
                           });
    };
    mgr.listings->getFiles(repoId, path, deadline, merge);
}

void ItemStatus::mergeLocal(const QString &repoId, const QString &path, Listing listing, bool withLocal,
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
    const QFileInfoList localItems = localFolderItems(mgr.localCachePath(repoId, path));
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
            fillStatus(&entry, repoId, anyTransfers ? DrivePaths::joinPath(path, entry.name) : QString(),
                       local < 0 ? nullptr : &localItems.at(local), info, false, &questions,
                       [merged, i](const PathInfo &settled) { merged->entries[i].status = settled.status; });
            entry.status = info.status;
        }
    }
    const std::vector<ListFilesInfo> localOnly = localOnlyEntries(repoId, path, localItems, entries, withStatus);
    entries.insert(entries.end(), localOnly.begin(), localOnly.end());
    ContentChecks::instance()->settle(std::move(questions), deadline, [merged, done] { done(*merged); });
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
        // A copy on its way to its name is no item of its own.
        if (platform::isHiddenCopyName(item.fileName()))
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
            localOnlyStatus(repoId, DrivePaths::joinPath(path, entry.name), item.filePath(), info);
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
    auto climb = std::make_shared<EntryClimb>();
    climb->repoId = repoId;
    climb->path = repoPath;
    climb->deadline = deadline;
    climb->done = std::move(done);
    climbToEntry(climb);
}

void ItemStatus::climbToEntry(const std::shared_ptr<EntryClimb> &climb)
{
    // A folder whose listing failed is looked for in its parent's, and so on
    // up: a loop, as cached listings answer at once, level after level.
    for (;;) {
        enum Step { Running, AnsweredAtOnce, Left };
        const auto step = std::make_shared<Step>(Running);
        QString folder;
        QString name;
        splitFolderAndName(climb->path, &folder, &name);
        // A cached folder answers with the one entry, not a copy of all of them.
        Listing cached;
        if (mgr.listings->lookUpEntry(climb->repoId, folder, name, &cached)) {
            if (!climbOneLevel(climb, folder, name, cached))
                return;
            continue;
        }
        mgr.listings->getFiles(climb->repoId, folder, climb->deadline,
                               [this, climb, folder, name, step](const Listing &listing) {
                                   if (!climbOneLevel(climb, folder, name, listing))
                                       return;
                                   if (*step == Running)
                                       *step = AnsweredAtOnce;
                                   else
                                       climbToEntry(climb);
                               });
        if (*step != AnsweredAtOnce) {
            *step = Left;
            return;
        }
    }
}

bool ItemStatus::climbOneLevel(const std::shared_ptr<EntryClimb> &climb, const QString &folder, const QString &name,
                               const Listing &listing)
{
    for (const ListFilesInfo &candidate : listing.entries) {
        if (candidate.name == name) {
            // Above the item, a folder the server has whose listing failed says nothing.
            if (climb->levels == 0)
                climb->done(0, candidate);
            else
                climb->done(-2, ListFilesInfo());
            return false;
        }
    }
    // A listing cut short may leave the item out: the server may have it.
    if (listing.answered && listing.cut) {
        climb->done(climb->levels == 0 ? -3 : -2, ListFilesInfo());
        return false;
    }
    // Only a failure that the server answered can mean a folder it does not
    // have; no answer and no access say nothing.
    if (listing.answered || listing.code != LISTING_FAILED || DrivePaths::isLibraryRoot(folder)) {
        climb->done(listing.answered ? -1 : -2, ListFilesInfo());
        return false;
    }
    climb->path = folder;
    ++climb->levels;
    return true;
}

void ItemStatus::pathStatus(const QString &repoId, const QString &repoPath, const QString &localPath,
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
                        const int result = found == -2 ? -1 : found == -3 ? 1 : 0;
                        ContentChecks::instance()->settle(std::move(questions), deadline,
                                                          [info, result, done] { done(result, *info); });
                    });
}

void ItemStatus::fillStatus(const ListFilesInfo *entry, const QString &repoId, const QString &repoPath,
                            const QString &localPath, PathInfo &info, bool existenceOnly,
                            std::vector<ContentChecks::Question> *questions,
                            const std::function<void(const PathInfo &)> &settled) const
{
    // The disk is looked at after the listing, which may have waited.
    const QFileInfo local(localPath);
    const bool localExists = mgr.isAccountCachePath(localPath) && FolderMgr::localItemExists(local);
    fillStatus(entry, repoId, repoPath, localExists ? &local : nullptr, info, existenceOnly, questions, settled);
}

void ItemStatus::fillStatus(const ListFilesInfo *entry, const QString &repoId, const QString &repoPath,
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
    if (drivePath.count(QLatin1Char('/')) <= 3) {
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
    pathStatus(
        repoId, repoPath, localPath, existenceOnly, deadline, [done](int, const PathInfo &found) { done(0, found); },
        !existenceOnly);
}
