#include "file/folder-changes.h"

#include "api/api-error.h"
#include "api/requests/copy-file-request.h"
#include "api/requests/delete-file-folder-request.h"
#include "api/requests/dir-rename-request.h"
#include "api/requests/file-rename-request.h"
#include "api/requests/move-file-request.h"
#include "file/deadline-ms.h"
#include "file/drive-paths.h"
#include "file/file-mgr.h"
#include "file/folder-listings.h"
#include "file/folder-mgr.h"
#include "file/item-status.h"
#include "file/grants.h"
#include "file/path-guard.h"
#include "file/server-free-name.h"
#include "file/server-item-lookup.h"
#include "file/stamp-store.h"
#include "mgr/vekconfig.h"
#include "platform/plain-file.h"
#include "utils/paths.h"
#include "utils/utils.h"
#include "view/msg-box.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <memory>
#include <utility>

namespace {

const quint32 kFolderAttribute = 0x10;

// What the client stamped follows the local copy's new name.
bool renameLocalCopy(const QString &localPath, const QString &renamedLocal)
{
    if (!QFile::rename(localPath, renamedLocal))
        return false;
    StampStore::instance()->rename(localPath, renamedLocal);
    return true;
}

} // namespace

FolderChanges::FolderChanges(FolderMgr &mgr) : mgr(mgr)
{
}

bool FolderChanges::changeWaitFits(const QDeadlineTimer &deadline) const
{
    const int waitMs = mgr.timings.changeWaitMs;
    if (msWithin(deadline, waitMs) >= waitMs)
        return true;
    qDebug("%s(%d): change not sent: the answer is due before the server could be waited for", __FILE_NAME__,
           __LINE__);
    return false;
}

template <typename Request, typename OnSuccess>
void FolderChanges::sendChange(Request *request, const QDeadlineTimer &deadline, OnSuccess onSuccess,
                               std::function<void(bool)> answered)
{
    if (!changeWaitFits(deadline)) {
        request->deleteLater();
        answered(false);
        return;
    }
    sendFitted(request, deadline, onSuccess, std::move(answered));
}

template <typename Request, typename OnSuccess>
void FolderChanges::sendFitted(Request *request, const QDeadlineTimer &deadline, OnSuccess onSuccess,
                               std::function<void(bool)> answered)
{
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
    QObject::connect(request, &Request::success, &mgr, [request, onSuccess, answer] {
        onSuccess();
        request->deleteLater();
        answer(true);
    });
    QObject::connect(request, &CorvaneApiRequest::failed, &mgr, [answer] { answer(false); });
    QTimer::singleShot(msWithin(deadline, mgr.timings.changeWaitMs), &mgr, [answer] { answer(false); });
    request->send();
}

int FolderChanges::createFile(const QString &localPath, quint32 attributes, quint64 unused)
{
    Q_UNUSED(unused)
    if (!mgr.isAccountCachePath(localPath))
        return -1;
    if (attributes & kFolderAttribute)
        return makePath(localPath) ? 0 : -1;
    const QString parent = QFileInfo(localPath).path();
    if (!QFileInfo(parent).isDir() && (!makePath(parent) || !QFileInfo(parent).isDir()))
        return -1;
    // Never through a link: a dangling one would make the file wherever it points.
    return platform::makePlainFileBelow(mgr.cacheDir, localPath) == platform::PlainFileOpen::Opened ? 0 : -1;
}

void FolderChanges::whenNewNameFree(const QString &repoId, const QString &repoPath, const QString &localPath,
                                    const QDeadlineTimer &deadline, std::function<void(bool)> done)
{
    mgr.statuses->pathStatus(repoId, repoPath, localPath, true, deadline,
                             [this, repoId, repoPath, deadline, done](int result, const PathInfo &info) {
                                 // Where its folder could not be listed, the server may hold the name.
                                 if (result < 0 && !info.local_exists) {
                                     qWarning("%s(%d): not made: whether the server holds %s is unknown",
                                              __FILE_NAME__, __LINE__, qUtf8Printable(repoPath));
                                     done(false);
                                     return;
                                 }
                                 // Left open by a listing cut short, the name may be
                                 // one the server holds and no one has seen.
                                 if (result != 1 || info.local_exists) {
                                     done(true);
                                     return;
                                 }
                                 if (!mgr.isLoggedIn()) {
                                     done(false);
                                     return;
                                 }
                                 ServerItemLookup::start(mgr.account, repoId, repoPath, deadline,
                                                         [repoPath, done](ServerItemLookup::Found found) {
                                                             const bool free = found == ServerItemLookup::Found::Absent;
                                                             if (!free)
                                                                 qWarning("%s(%d): not made: the server may hold %s "
                                                                          "past the entries its folder's listing shows",
                                                                          __FILE_NAME__, __LINE__,
                                                                          qUtf8Printable(repoPath));
                                                             done(free);
                                                         });
                             });
}

void FolderChanges::removeFile(const QString &localPath, const QString &repoId, const QString &repoPath,
                               const QDeadlineTimer &deadline, ChangeDone done)
{
    if (!mgr.isAccountCachePath(localPath) || !PathGuard::isRepoId(repoId) || !PathGuard::isSafeRepoPath(repoPath)) {
        done(-1);
        return;
    }
    QString folder;
    QString name;
    splitFolderAndName(repoPath, &folder, &name);
    if (!PathGuard::isSafeName(name)) { // a library root
        done(-1);
        return;
    }
    // A copy or move into the folder tells its arrivals from the names
    // before and after it: no name goes away in between. Nor does the item
    // while anything else works on it.
    Claims claims;
    claims.turn(DrivePaths::pathKey(repoId, folder)).alter(localPath);
    Grants::instance()->ask(claims, deadline,
                            [this, localPath, repoId, repoPath, deadline, done](const GrantPtr &grant) {
                                if (grant)
                                    removeInTurn(localPath, repoId, repoPath, deadline, grant, done);
                                else
                                    done(-1);
                            });
}

void FolderChanges::removeInTurn(const QString &localPath, const QString &repoId, const QString &repoPath,
                                 const QDeadlineTimer &deadline, const GrantPtr &grant,
                                 const ChangeDone &done)
{
    // A transfer still under way, or one asked for while the server may
    // still delete the item, would bring it back when it ends.
    grant->holdTransfers(repoId, repoPath);
    const ChangeDone answer = [grant, done](int result) { done(result); };
    const quint64 generation = mgr.accountGeneration;
    settleUploads(repoId, repoPath, deadline,
                  [this, localPath, repoId, repoPath, generation, deadline, grant, answer](bool settled) {
                      if (!settled) {
                          finishRemove(localPath, repoId, repoPath, generation, false, PathInfo(), deadline, grant,
                                       answer);
                          return;
                      }
                      mgr.statuses->pathStatus(repoId, repoPath, localPath, true, deadline,
                                 [this, localPath, repoId, repoPath, generation, deadline, grant,
                                  answer](int result, const PathInfo &info) {
                                     lookPastCut(repoId, repoPath, result, info, deadline,
                                                 [this, localPath, repoId, repoPath, generation, deadline, grant,
                                                  answer](bool known, const PathInfo &found, bool) {
                                                     finishRemove(localPath, repoId, repoPath, generation, known,
                                                                  found, deadline, grant, answer);
                                                 });
                                 });
                  });
}

void FolderChanges::finishRemove(const QString &localPath, const QString &repoId, const QString &repoPath,
                                 quint64 generation, bool known, const PathInfo &info, const QDeadlineTimer &deadline,
                                 const GrantPtr &grant, const ChangeDone &done)
{
    // The status may have waited for a listing: an account that took over
    // meanwhile owns neither the item nor the session to delete it with.
    if (!mgr.isCurrentGeneration(generation)) {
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
    removeLocalAndSend(localPath, repoId, repoPath, generation, info, deadline, grant, done);
}

void FolderChanges::removeLocalAndSend(const QString &localPath, const QString &repoId, const QString &repoPath,
                                       quint64 generation, const PathInfo &info, const QDeadlineTimer &deadline,
                                       const GrantPtr &grant, const ChangeDone &done)
{
    // Decided before anything local goes: a remove that the server will not
    // be asked for keeps the local copy, with its edits, and its uploads.
    if (info.remote_exists && (!mgr.isLoggedIn() || !changeWaitFits(deadline))) {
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
            emit mgr.signal_delete_done(repoId, repoPath);
        done(0);
        return;
    }
    QString folder;
    QString name;
    splitFolderAndName(repoPath, &folder, &name);
    auto *request = new DeleteFileFolderRequest(mgr.account, repoId, folder, name);
    QObject::connect(request, &CorvaneApiRequest::failed, &mgr, [request](const ApiError &error) {
        qDebug("%s(%d): delete failed: %s", __FILE_NAME__, __LINE__, qUtf8Printable(error.toString()));
        request->deleteLater();
    });
    // A success that comes after the account changed concerns no cache of
    // the new one. The grant lasts until the server has answered. The wait
    // was found to fit before the local copy went.
    sendFitted(
        request, deadline,
        [this, request, generation, grant] {
            if (mgr.isCurrentGeneration(generation))
                emit mgr.signal_delete_done(request->repoId, request->dirPath + QLatin1Char('/') + request->fileNames);
        },
        [done](bool deleted) { done(deleted ? 0 : -1); });
}

void FolderChanges::renameFile(const QString &localPath, const QString &repoId, const QString &repoPath,
                               const QString &newName, const QDeadlineTimer &deadline, ChangeDone done)
{
    if (!mgr.isAccountCachePath(localPath) || !PathGuard::isRepoId(repoId) || !PathGuard::isSafeRepoPath(repoPath)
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
    // A copy or move into the folder tells its arrivals from the names
    // before and after it: no name changes in between. Nor does the item
    // while anything else works on it.
    Claims claims;
    claims.turn(DrivePaths::pathKey(repoId, folder)).alter(localPath);
    Grants::instance()->ask(claims, deadline,
                            [this, localPath, repoId, repoPath, newName, deadline, done](const GrantPtr &grant) {
                                if (grant)
                                    renameInTurn(localPath, repoId, repoPath, newName, deadline, grant, done);
                                else
                                    done(-1);
                            });
}

void FolderChanges::renameInTurn(const QString &localPath, const QString &repoId, const QString &repoPath,
                                 const QString &newName, const QDeadlineTimer &deadline,
                                 const GrantPtr &grant, const ChangeDone &done)
{
    QString folder;
    QString oldName;
    splitFolderAndName(repoPath, &folder, &oldName);
    // A transfer still under way, or one asked for while the server may
    // still rename the item, would bring the old name back when it ends.
    grant->holdTransfers(repoId, repoPath);
    const ChangeDone answer = [grant, done](int result) { done(result); };
    const quint64 generation = mgr.accountGeneration;
    const auto look = std::make_shared<RenameLook>();
    const auto finish = [this, localPath, repoId, repoPath, newName, generation, deadline, grant, answer, look] {
        finishRename(localPath, repoId, repoPath, newName, generation, *look, deadline, grant, answer);
    };
    // The item's own status, then its folder's merged listing.
    const auto listFolder = [this, repoId, folder, deadline, look, finish] {
        mgr.statuses->getAllRepoFiles(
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
                      mgr.statuses->pathStatus(repoId, repoPath, localPath, true, deadline,
                                 [this, repoId, repoPath, deadline, look, listFolder](int result,
                                                                                      const PathInfo &info) {
                                     lookPastCut(repoId, repoPath, result, info, deadline,
                                                 [look, listFolder](bool known, const PathInfo &found,
                                                                    bool folder) {
                                                     look->found = known;
                                                     look->info = found;
                                                     look->folderPastCut = folder;
                                                     listFolder();
                                                 });
                                 });
                  });
}

void FolderChanges::finishRename(const QString &localPath, const QString &repoId, const QString &repoPath,
                                 const QString &newName, quint64 generation, const RenameLook &look,
                                 const QDeadlineTimer &deadline, const GrantPtr &grant,
                                 const ChangeDone &done)
{
    // Both looks may have waited for listings: an account that took over
    // meanwhile owns neither the item nor the session to rename it with.
    if (!mgr.isCurrentGeneration(generation)) {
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
    bool isFolder = look.folderPastCut;
    for (const ListFilesInfo &entry : look.listing.entries) {
        if (entry.name == oldName) {
            isFolder = entry.objectType == QLatin1String("dir");
            break;
        }
    }
    pickNewName(repoId, folder, QFileInfo(localPath).path(), look.listing, newName, isFolder, deadline,
                [this, localPath, repoId, repoPath, isFolder, info, generation, deadline, grant,
                 done](const QString &name) {
                    if (name.isEmpty()) {
                        done(-1);
                        return;
                    }
                    renameTo(localPath, repoId, repoPath, name, isFolder, info, generation, deadline, grant, done);
                });
}

void FolderChanges::pickNewName(const QString &repoId, const QString &folder, const QString &localFolder,
                                const Listing &listing, const QString &wanted, bool isFolder,
                                const QDeadlineTimer &deadline, const std::function<void(const QString &)> &picked)
{
    // Nor a name that a local copy fills or an item may arrive under: the
    // file put there later would be taken for the renamed item. (Arrived
    // items are in the listing.)
    const auto propose = [entries = listing.entries, wanted, isFolder, localFolder](const QSet<QString> &onServer) {
        return uniqueName(entries, wanted, isFolder, [&](const QString &candidate) {
            return onServer.contains(candidate.toLower())
                   || Grants::instance()->nameTaken(DrivePaths::joinPath(localFolder, candidate));
        });
    };
    if (!listing.cut) {
        picked(propose(QSet<QString>()));
        return;
    }
    // Past the entries a listing cut short shows, the server may hold the
    // name: an item given it would take the place of one never seen.
    if (!mgr.isLoggedIn()) {
        picked(QString());
        return;
    }
    ServerFreeName::start(mgr.account, repoId, folder, propose, lookUntil(deadline), picked);
}

void FolderChanges::renameTo(const QString &localPath, const QString &repoId, const QString &repoPath,
                             const QString &name, bool isFolder, const PathInfo &info, quint64 generation,
                             const QDeadlineTimer &deadline, const GrantPtr &grant, const ChangeDone &done)
{
    // The server may have been asked for the name: an account that took
    // over meanwhile owns neither the item nor the session.
    if (!mgr.isCurrentGeneration(generation)) {
        done(-1);
        return;
    }
    QString folder;
    QString oldName;
    splitFolderAndName(repoPath, &folder, &oldName);
    const QString localFolder = QFileInfo(localPath).path();
    // A local copy cannot take a name longer than its file system holds: it
    // would stay under the old one and show as an item of its own.
    if (info.local_exists && !PathGuard::namesFitFileSystem(name)) {
        qWarning("%s(%d): rename refused: the new name is longer than the local file system takes", __FILE_NAME__,
                 __LINE__);
        done(-1);
        return;
    }
    const QString renamedLocal = DrivePaths::joinPath(localFolder, name);
    const QString renamedPath = DrivePaths::joinPath(folder, name);
    // Held from now on, as the old name is: nothing begins there, nor
    // fetches the server's bytes there, before the local copy is there.
    grant->add(Claims().alter(renamedLocal));
    grant->holdTransfers(repoId, renamedPath);
    if (!info.remote_exists) {
        if (info.local_exists && !renameLocalCopy(localPath, renamedLocal)) {
            done(-1);
            return;
        }
        FileMgr::instance()->moveUploadTasks(repoId, repoPath, repoId, renamedPath);
        emit mgr.signal_rename_done(repoId, repoPath, name, false);
        done(0);
        return;
    }
    if (!mgr.isLoggedIn()) {
        done(-1);
        return;
    }
    // The server goes first, so that a refused rename leaves the local copy
    // under the name the server still uses; then the local copy follows.
    const auto onRenamed = [this, repoId, repoPath, name, renamedPath, localPath, renamedLocal, generation, grant] {
        // Where the local copy cannot follow, its stamp and uploads stay
        // with its bytes, never on what lies at the new name.
        const bool followed
            = !FolderMgr::localItemExists(QFileInfo(localPath)) || renameLocalCopy(localPath, renamedLocal);
        if (!followed)
            qWarning("%s(%d): renamed on the server, but its local copy stays under its old name, with its "
                     "uploads: %s",
                     __FILE_NAME__, __LINE__, qUtf8Printable(localPath));
        if (mgr.isCurrentGeneration(generation)) {
            // The uploads still to go send the newest bytes under the new name.
            if (followed)
                FileMgr::instance()->moveUploadTasks(repoId, repoPath, repoId, renamedPath);
            emit mgr.signal_rename_done(repoId, repoPath, name, true);
        }
    };
    const auto onFailed = [](const ApiError &error) {
        qDebug("%s(%d): rename failed: %s", __FILE_NAME__, __LINE__, qUtf8Printable(error.toString()));
    };
    RenameItemRequest *request = isFolder
        ? static_cast<RenameItemRequest *>(new DirRenameRequest(mgr.account, repoId, repoPath, name))
        : new FileRenameRequest(mgr.account, repoId, repoPath, name);
    QObject::connect(request, &CorvaneApiRequest::failed, &mgr, onFailed);
    QObject::connect(request, &CorvaneApiRequest::failed, request, &QObject::deleteLater);
    // Answered once the local copy has its new name.
    sendChange(request, deadline, onRenamed, [done](bool renamed) { done(renamed ? 0 : -1); });
}

QString FolderChanges::uniqueName(const std::vector<ListFilesInfo> &entries, const QString &wanted, bool isFolder,
                                  const std::function<bool(const QString &)> &busy)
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
    const auto free = [&](const QString &name) { return !taken.contains(name.toLower()) && !(busy && busy(name)); };
    if (free(candidate(QString())))
        return candidate(QString());
    for (int n = 1; n < 10000; ++n) {
        const QString name = candidate(QStringLiteral("(%1)").arg(n));
        if (free(name))
            return name;
    }
    return candidate(QStringLiteral("(%1)").arg(uuidString()));
}

void FolderChanges::copyOrMoveFiles(const QString &srcRepoId, const QString &srcDir, const QString &names,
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
        QObject::connect(request, &QObject::destroyed, &mgr, [reported, failed] {
            if (!*reported)
                failed();
        });
        QObject::connect(request, &CorvaneApiRequest::failed, &mgr,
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
        auto *request = new CopyFileRequest(mgr.account, srcRepoId, srcDir, names, dstRepoId, dstDir, 1);
        watchFailure(request);
        sendChange(request, deadline, onSuccess, answer);
    } else {
        auto *request = new MoveFileRequest(mgr.account, srcRepoId, srcDir, names, dstRepoId, dstDir, 1);
        watchFailure(request);
        sendChange(request, deadline, onSuccess, answer);
    }
}

QString FolderChanges::copyFailureText(bool copy, const QByteArray &replyBody)
{
    const bool quota = replyBody.contains("Quota over");
    // The texts keep the folder manager's translation context.
    if (copy)
        return quota ? FolderMgr::tr("Copy file failed! Quota over!")
                     : FolderMgr::tr("Copy file failed! Please try again later!");
    return quota ? FolderMgr::tr("Move file failed! Quota over!")
                 : FolderMgr::tr("Move file failed! Please try again later!");
}

void FolderChanges::settleUploads(const QString &repoId, const QString &repoPath, const QDeadlineTimer &deadline,
                                  std::function<void(bool)> done)
{
    if (FileMgr::instance()->uploadsSettled(repoId, repoPath)) {
        done(true);
        return;
    }
    pollSettled(repoId, repoPath, QDeadlineTimer(msWithin(deadline, mgr.timings.changeWaitMs)), done);
}

void FolderChanges::lookPastCut(const QString &repoId, const QString &repoPath, int result, const PathInfo &info,
                                const QDeadlineTimer &deadline, const ServerLook &done)
{
    if (result != 1) {
        done(result >= 0, info, false);
        return;
    }
    if (!mgr.isLoggedIn()) {
        done(false, info, false);
        return;
    }
    // An account that takes over meanwhile is refused by the caller.
    const auto told = [info, done](ServerItemLookup::Found found) {
        using Found = ServerItemLookup::Found;
        PathInfo told = info;
        told.remote_exists = found == Found::File || found == Found::Folder;
        done(found != Found::Unknown, told, found == Found::Folder);
    };
    ServerItemLookup::start(mgr.account, repoId, repoPath, lookUntil(deadline), told);
}

QDeadlineTimer FolderChanges::lookUntil(const QDeadlineTimer &deadline) const
{
    // The change itself is still to be waited for once the server has told.
    const int changeMs = mgr.timings.changeWaitMs;
    return deadline.isForever() ? QDeadlineTimer(changeMs)
                                : QDeadlineTimer(qMax<qint64>(0, deadline.remainingTime() - changeMs));
}

void FolderChanges::pollSettled(const QString &repoId, const QString &repoPath, const QDeadlineTimer &limit,
                                const std::function<void(bool)> &done)
{
    if (FileMgr::instance()->uploadsSettled(repoId, repoPath)) {
        QString folder;
        QString name;
        splitFolderAndName(repoPath, &folder, &name);
        mgr.listings->invalidateListing(repoId, folder);
        done(true);
        return;
    }
    if (limit.hasExpired()) {
        qDebug("%s(%d): the upload of %s is still under way", __FILE_NAME__, __LINE__, qUtf8Printable(repoPath));
        done(false);
        return;
    }
    const int ms = int(qMin<qint64>(mgr.timings.pollMs, limit.remainingTime()));
    QTimer::singleShot(ms, &mgr,
                       [this, repoId, repoPath, limit, done] { pollSettled(repoId, repoPath, limit, done); });
}

void FolderChanges::showCopyFailure(bool copy, const QByteArray &replyBody)
{
    // Modal for the user, with no loop of its own: nothing waits for it.
    auto *box = new MsgBox(appTitle(), QMessageBox::Warning, copyFailureText(copy, replyBody), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}
