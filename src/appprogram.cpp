#include "appprogram.h"

#include "file/copy-move-job.h"
#include "file/download-task.h"
#include "file/drive-paths.h"
#include "file/file-mgr.h"
#include "file/folder-mgr.h"
#include "file/grants.h"
#include "file/path-guard.h"
#include "file/repo-tree.h"
#include "file/stamp-store.h"
#include "file/upload-task.h"
#include "file/winfileoperationmgr.h"
#include "mgr/appmgr.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "platform/plain-file.h"
#include "platform/shell-change-notify.h"
#include "platform/shell-open.h"
#include "shutdown-watchdog.h"
#include "shutdown.h"
#include "view/fileloading.h"
#include "view/loginpage.h"
#include "view/tray-icon.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <limits>
#include <functional>
#include <memory>
#include <utility>

namespace {

const int kOpenDriveDelayMs = 1000;

// A local copy as the drive serves it: a link is never followed.
bool localCopyExists(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isSymLink();
}

void warnNotPlain(quint64 offset, const QString &path)
{
    qWarning("%s(%d): not a plain file at [%llu][%s]", __FILE_NAME__, __LINE__, static_cast<unsigned long long>(offset),
             qUtf8Printable(path));
}

// The block of a regular local file, which is opened once, never through a
// link, for the looks at it and for the reading: *result as localBlock's,
// but 0 without a word for a missing file. What the open found tells the
// caller a missing file or a link (where a download may put the file) from
// a file to read. Below root (empty: none), no folder may be a link.
platform::PlainFileOpen openBlock(quint64 length, quint64 offset, const QString &path, FileBlock &block, int *result,
                                  const QString &root = QString())
{
    block = FileBlock();
    *result = 0;
    auto file = std::make_shared<QFile>();
    qint64 size = 0;
    const platform::PlainFileOpen opened = root.isEmpty()
                                               ? platform::openPlainFile(path, file.get(), &size)
                                               : platform::openPlainFileBelow(root, path, file.get(), &size);
    if (opened == platform::PlainFileOpen::Link || opened == platform::PlainFileOpen::NotPlain
        || opened == platform::PlainFileOpen::LinkedFolder) {
        warnNotPlain(offset, path);
        *result = -1;
    } else if (opened == platform::PlainFileOpen::Failed) {
        qWarning("%s(%d): QFile.open(QIODevice::ReadOnly)[%llu][%s]", __FILE_NAME__, __LINE__,
                 static_cast<unsigned long long>(offset), qUtf8Printable(path));
        *result = -1;
    }
    if (opened != platform::PlainFileOpen::Opened || offset >= quint64(size))
        return opened;
    block.path = path;
    block.file = file;
    block.offset = qint64(offset);
    block.count = qint64(qMin(qMin(length, quint64(size) - offset), quint64(AppMgr::kMaxReadBlock)));
    *result = int(block.count);
    return opened;
}

// A local copy as the drive serves it: neither missing nor a link. One
// behind a linked folder is answered at once, refused.
bool isThere(platform::PlainFileOpen opened)
{
    return opened != platform::PlainFileOpen::Missing && opened != platform::PlainFileOpen::Link;
}

} // namespace

APPProgram *APPProgram::instance()
{
    static APPProgram *const program = new APPProgram;
    return program;
}

APPProgram::APPProgram()
{
    // Everything reaches the slots from the event loop, after the emitting call has returned.
    connect(this, &APPProgram::async_await_open, this, &APPProgram::slot_async_await_open, Qt::QueuedConnection);
    connect(configMsg::instance(), &configMsg::accountsChanged, this, &APPProgram::slot_login, Qt::QueuedConnection);
    connect(configMsg::instance(), &configMsg::accountLoginOut, this, &APPProgram::slot_logout,
            Qt::QueuedConnection);
    followDone(FileMgr::instance(), &FileMgr::signal_download_done, &APPProgram::slot_download_done);
    followDone(FileMgr::instance(), &FileMgr::signal_upload_done, &APPProgram::slot_upload_done);
    followDone(FolderMgr::instance(), &FolderMgr::signal_delete_done, &APPProgram::slot_delete_done);
    followDone(FolderMgr::instance(), &FolderMgr::signal_rename_done, &APPProgram::slot_rename_done);
    followDone(FolderMgr::instance(), &FolderMgr::signal_copy_done, &APPProgram::slot_copy_done);
    followDone(FolderMgr::instance(), &FolderMgr::signal_move_done, &APPProgram::slot_move_done);
}

// A done signal reaches its slot queued, and only while the account it was
// emitted under is still the one the managers hold: a report of an earlier
// account never patches the caches of the current one.
template <typename Sender, typename... Args>
void APPProgram::followDone(Sender *sender, void (Sender::*signal)(Args...), void (APPProgram::*slot)(Args...))
{
    connect(
        sender, signal, this,
        [this, slot](Args... args) {
            const quint64 generation = accountGeneration;
            QMetaObject::invokeMethod(
                this,
                [this, slot, generation, args...] {
                    if (generation == accountGeneration)
                        (this->*slot)(args...);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

// ---- tray, account and process

void APPProgram::setTrayIcon(QSystemTrayIcon *tray)
{
    trayIcon = tray;
    setTrayToolTip(QString());
}

void APPProgram::setTrayToolTip(const QString &text)
{
    if (!trayIcon)
        return;
    if (text.isEmpty())
        trayIcon->setToolTip(QStringLiteral("%1").arg(appTitle()));
    else
        trayIcon->setToolTip(QStringLiteral("%1:%2").arg(appTitle(), text));
}

void APPProgram::showTrayMessage(const QString &title, const QString &text,
                                 QSystemTrayIcon::MessageIcon icon, int msecs)
{
    // The application's own tray decides by the notification setting.
    if (auto *tray = qobject_cast<CorvaneTrayIcon *>(trayIcon.data()))
        tray->showMessage(title, text, icon, msecs);
}

void APPProgram::setAccount(const Account &account)
{
    ++accountGeneration;
    FolderMgr::instance()->setAccount(account);
    FileMgr::instance()->setAccount(account);
}

void APPProgram::slot_start()
{
    const Account account = configMsg::instance()->currentAccount();
    if (account.isValid()) {
        setAccount(account);
        QTimer::singleShot(kOpenDriveDelayMs, this, &APPProgram::slot_open_drive);
    } else {
        loginAndOpenDrive();
    }
}

void APPProgram::slot_login()
{
    setAccount(configMsg::instance()->currentAccount());
}

void APPProgram::slot_logout()
{
    setAccount(Account());
}

void APPProgram::loginAndOpenDrive()
{
    // The account reaches the managers through the store's signal.
    if (LoginPage::runSingle() == 1)
        QTimer::singleShot(kOpenDriveDelayMs, this, &APPProgram::slot_open_drive);
}

void APPProgram::logout()
{
    configMsg::instance()->clearAccounts();
    refreshShellAssociations();
    setTrayToolTip(QString());
}

void APPProgram::refreshShellAssociations()
{
    shellChangeNotifyAll(ShellChangeAssocChanged);
}

void APPProgram::slot_open_drive()
{
    // Where there is no drive folder, the file manager shows the account's cache.
    const Account account = configMsg::instance()->currentAccount();
    QString cacheFolder = SettingMg::instance()->fileDataDir();
    if (account.isValid() && !cacheFolder.isEmpty())
        cacheFolder += QLatin1Char('/') + QString::number(account.user_id);
    platform::shellOpenDrive(RepoTree::kComputerFolder + QLatin1Char('\\') + RepoTree::kDriveFolder, cacheFolder);
}

void APPProgram::exitApp(int code, const QString &program, const QStringList &arguments)
{
    // Qt remembers an exit asked for while no loop runs and then makes every
    // nested loop (modal dialogs) return at once until the main loop
    // starts; before the loop runs the request must simply have no effect.
    const bool ends = QThread::currentThread()->loopLevel() > 0;
    // From its first step: hiding the icon is a call to the desktop's tray,
    // which may never answer.
    if (ends)
        beginEnd(code);
    if (trayIcon) {
        ShutdownWatchdog::enter("the hiding of the tray icon");
        trayIcon->hide();
        trayIcon->deleteLater();
        trayIcon = nullptr;
    }
    ShutdownWatchdog::enter("the start of the program asked for");
    if (code == 1000) {
        const QString self = QCoreApplication::applicationFilePath();
        QProcess::startDetached(self, {self});
    } else if (code == 1001) {
        QProcess::startDetached(program, arguments);
    }
    if (ends)
        QCoreApplication::exit(code);
}

void APPProgram::slot_async_await_open(QString repo_id, QString repo_path, QString local_file_path)
{
    auto *loading = new FileLoading(repo_id, repo_path, local_file_path);
    loading->setWindowFlags(loading->windowFlags() | Qt::WindowStaysOnTopHint);
    loading->show(); // modeless; it deletes itself when it closes
}

// ---- done reports

void APPProgram::refreshFolder(const QString &repoId, const QString &folder)
{
    WinFileOperationMgr::instance()->tryRefreshPath(DrivePaths::pathKey(repoId, folder));
}

void APPProgram::slot_download_done(QString repo_id, QString repo_path)
{
    refreshFolder(repo_id, DrivePaths::folderOf(repo_path));
}

void APPProgram::slot_upload_done(QString repo_id, QString repo_path)
{
    const QString folder = DrivePaths::folderOf(repo_path);
    // New sizes and times: every folder up to the library's top is listed afresh.
    if (PathGuard::isRepoId(repo_id)) {
        for (QString above = folder;; above = DrivePaths::folderOf(above)) {
            FolderMgr::instance()->invalidateListing(repo_id, above);
            if (above == QLatin1String("/"))
                break;
        }
    }
    refreshFolder(repo_id, folder);
}

void APPProgram::slot_delete_done(QString repo_id, QString repo_path)
{
    QString name;
    const QString folder = DrivePaths::folderOf(repo_path, &name);
    FolderMgr::instance()->removeCachedEntry(repo_id, folder, name);
    refreshFolder(repo_id, folder);
}

void APPProgram::slot_rename_done(QString repo_id, QString repo_path, QString new_name, bool could_change)
{
    QString name;
    const QString folder = DrivePaths::folderOf(repo_path, &name);
    // A rename of the local copy alone leaves the server's listing as it is.
    if (could_change)
        FolderMgr::instance()->renameCachedEntry(repo_id, folder, name, new_name);
    refreshFolder(repo_id, folder);
}

void APPProgram::slot_copy_done(QString repo_id, QString repo_path)
{
    const QString folder = DrivePaths::folderOf(repo_path);
    if (PathGuard::isRepoId(repo_id))
        FolderMgr::instance()->invalidateListing(repo_id, folder);
    refreshFolder(repo_id, folder);
}

void APPProgram::slot_move_done(QString repo_id, QString repo_path)
{
    slot_copy_done(repo_id, repo_path);
}

// ---- drive file commands

QString APPProgram::parentDrivePath(const QString &drivePath)
{
    const int separator = qMax(drivePath.lastIndexOf(QLatin1Char('/')), drivePath.lastIndexOf(QLatin1Char('\\')));
    return separator < 0 ? QString() : drivePath.left(separator);
}

int APPProgram::localBlock(quint64 length, quint64 offset, const QString &path, FileBlock &block)
{
    int result = 0;
    if (openBlock(length, offset, path, block, &result) == platform::PlainFileOpen::Missing)
        qWarning("%s(%d): QFile Not Find;[%s]", __FILE_NAME__, __LINE__, qUtf8Printable(path));
    return result;
}

int APPProgram::readBlock(const FileBlock &block, QByteArray &out)
{
    out.clear();
    if (!block.file->seek(block.offset)) {
        qWarning("%s(%d): QFile.seek(%lld)[%s]", __FILE_NAME__, __LINE__, static_cast<long long>(block.offset),
                 qUtf8Printable(block.path));
        return -1;
    }
    out = block.file->read(block.count);
    return out.size();
}

int APPProgram::readLocalBlock(QByteArray &out, quint64 length, quint64 offset, const QString &path)
{
    out.clear();
    FileBlock block;
    const int result = localBlock(length, offset, path, block);
    return result > 0 ? readBlock(block, out) : result;
}

int APPProgram::writeLocalBlock(const QByteArray &data, quint64 length, quint64 offset, const QString &path,
                                const QString &root)
{
    Q_UNUSED(length)
    // The block must end where a file can: an offset beyond that is refused,
    // never wrapped round.
    if (offset > quint64(std::numeric_limits<qint64>::max() - data.size())) {
        qWarning("%s(%d): QFile.seek(%llu)[%s]", __FILE_NAME__, __LINE__, static_cast<unsigned long long>(offset),
                 qUtf8Printable(path));
        return -1;
    }
    QFile file;
    qint64 size = 0;
    const platform::PlainFileOpen opened = platform::openPlainFileBelow(root, path, &file, &size, QIODevice::ReadWrite);
    if (opened == platform::PlainFileOpen::Missing) {
        qWarning("%s(%d): QFile Not Find;[%s]", __FILE_NAME__, __LINE__, qUtf8Printable(path));
        return 0;
    }
    if (opened != platform::PlainFileOpen::Opened) {
        if (opened == platform::PlainFileOpen::Failed)
            qWarning("%s(%d): QFile.open(QIODevice::ReadWrite)[%llu][%s]", __FILE_NAME__, __LINE__,
                     static_cast<unsigned long long>(offset), qUtf8Printable(path));
        else
            warnNotPlain(offset, path);
        return -1;
    }
    if (!file.seek(qint64(offset))) {
        qWarning("%s(%d): QFile.seek(%llu)[%s]", __FILE_NAME__, __LINE__, static_cast<unsigned long long>(offset),
                 qUtf8Printable(path));
        return -1;
    }
    const qint64 written = file.write(data);
    return written == data.size() ? int(written) : -1;
}

int APPProgram::readFile(QByteArray &out, quint64 length, quint64 offset, const QString &drivePath)
{
    out.clear();
    FileBlock block;
    const int result = locateReadBlock(length, offset, drivePath, block);
    return result > 0 ? readBlock(block, out) : result;
}

int APPProgram::locateReadBlock(quint64 length, quint64 offset, const QString &drivePath, FileBlock &block)
{
    block = FileBlock();
    DriveItem item;
    if (!FolderMgr::instance()->mapItem(drivePath, &item))
        return -1;
    const QString root = cacheRoot();
    int result = 0;
    if (isThere(openBlock(length, offset, item.localPath, block, &result, root)))
        return result;
    // Every read of a file without a local copy asks again (and re-arms a
    // paused or failed download); it never waits for the data.
    FileMgr *transfers = FileMgr::instance();
    askUrgently(item);
    DownLoadTask task; // a record only, never started
    if (!transfers->getDownloadTask(item.repoId, item.repoPath, task)) {
        if (isThere(openBlock(length, offset, item.localPath, block, &result, root)))
            return result;
        qDebug("%s(%d): return -1;", __FILE_NAME__, __LINE__);
        return -1;
    }
    // A running download serves what its partial file holds so far.
    int partial = 0;
    if (task.m_task_state == DOWNLOADING && !task.m_partial_path.isEmpty())
        openBlock(length, offset, task.m_partial_path, block, &partial);
    return partial;
}

void APPProgram::askUrgently(const DriveItem &item)
{
    FileMgr *transfers = FileMgr::instance();
    const int before = transfers->addDownloadTask(item.repoId, item.repoPath, item.localPath, LEVEL_URGENT);
    // Someone waits for this file: a new download starts without waiting for
    // the scheduler's next tick. A paused or failed one that the reader's
    // polls re-arm keeps to the scheduler's pace, so that a file the server
    // refuses costs no request per poll.
    if (before == TASK_NONE)
        QTimer::singleShot(0, transfers, &FileMgr::scheduleDownloads);
}

void APPProgram::whenLocalCopiesAllow(const QString &drivePath, bool change, const QDeadlineTimer &deadline,
                                      std::function<void(bool)> done)
{
    DriveItem item;
    if (Grants::instance()->idle() || !FolderMgr::instance()->mapItem(drivePath, &item)) {
        done(true); // a path that names no item: the command itself refuses it
        return;
    }
    Grants::instance()->whenFree({item.localPath}, change ? Grants::Use::Write : Grants::Use::Read, deadline,
                                 std::move(done));
}

int APPProgram::writeFile(const QByteArray &data, quint64 length, quint64 offset, const QString &drivePath)
{
    // Writing never makes the local copy (creatFile does) nor uploads it (upload does).
    DriveItem item;
    if (!FolderMgr::instance()->mapItem(drivePath, &item) || !localCopyExists(item.localPath))
        return -1;
    // The person's save wins over the server's bytes on their way.
    FileMgr::instance()->dropDownload(item.repoId, item.repoPath);
    FileMgr::instance()->noteLocalWrite(item.repoId, item.repoPath);
    return writeLocalBlock(data, length, offset, item.localPath, cacheRoot());
}

int APPProgram::fileAction(const QString &action, const QString &drivePath)
{
    const bool open = action == QLatin1String("open");
    const bool download = action == QLatin1String("download");
    const bool upload = action == QLatin1String("upload");
    if (!open && !download && !upload)
        return 0;
    DriveItem item;
    if (!FolderMgr::instance()->mapItem(drivePath, &item))
        return -1;
    FileMgr *transfers = FileMgr::instance();
    if (open) {
        if (localCopyExists(item.localPath)) {
            platform::shellOpenFile(item.localPath);
            return 0;
        }
        askUrgently(item);
        // The loading dialog opens the file once the download is over.
        emit async_await_open(item.repoId, item.repoPath, item.localPath);
    } else if (download) {
        // The server's bytes would take the place of a save not sent yet.
        if (hasUnsentChanges(item)) {
            qWarning("%s(%d): not downloaded over unsent changes: %s", __FILE_NAME__, __LINE__,
                     qUtf8Printable(item.localPath));
            return -1;
        }
        transfers->addDownloadTask(item.repoId, item.repoPath, item.localPath, LEVEL_NORMAL);
    } else {
        // Refused as reads refuse it: what a link points to is never sent.
        if (!UpLoadTask::isUploadable(item.localPath)) {
            qWarning("%s(%d): not a plain file, not uploaded: %s", __FILE_NAME__, __LINE__,
                     qUtf8Printable(item.localPath));
            return -1;
        }
        // The user's edit: one that no task will send must not be answered as taken.
        if (!transfers->acceptsTask(item.repoId, item.repoPath, item.localPath))
            return -1;
        transfers->addUploadTask(item.repoId, item.repoPath, item.localPath, LEVEL_NORMAL);
    }
    // The item's new status shows in its folder.
    WinFileOperationMgr::instance()->tryRefreshPath(parentDrivePath(drivePath));
    return 0;
}

int APPProgram::createFile(const QString &drivePath, quint32 attributes, quint64 number)
{
    DriveItem item;
    if (!FolderMgr::instance()->mapItem(drivePath, &item) || platform::hasLinkedFolder(cacheRoot(), item.localPath))
        return -1;
    const int result = FolderMgr::instance()->createFile(item.localPath, attributes, number);
    if (result < 0)
        return result;
    // A file made here is the person's: a download under way must not replace it.
    FileMgr::instance()->dropDownload(item.repoId, item.repoPath);
    WinFileOperationMgr::instance()->tryRefreshPath(parentDrivePath(drivePath));
    return result;
}

void APPProgram::createFileInTurn(const QString &drivePath, quint32 attributes, quint64 number,
                                  const QDeadlineTimer &deadline, Done done)
{
    DriveItem item;
    if (!FolderMgr::instance()->mapItem(drivePath, &item)) {
        done(-1);
        return;
    }
    // A copy or move into the folder tells its arrivals from the names
    // before and after it: no name comes in between. Nor does one come where
    // a local copy fills the name, or an item may arrive under it.
    Claims claims;
    claims.turn(DrivePaths::pathKey(item.repoId, DrivePaths::folderOf(item.repoPath))).alter(item.localPath);
    const auto granted = [this, item, drivePath, attributes, number, deadline, done](const GrantPtr &grant) {
        if (!grant) {
            done(-1);
            return;
        }
        // Held until the name is known free and the item made.
        FolderMgr::instance()->whenNewNameFree(item.repoId, item.repoPath, item.localPath, deadline,
                                               [this, grant, drivePath, attributes, number, done](bool free) {
                                                   done(free ? createFile(drivePath, attributes, number) : -1);
                                               });
    };
    Grants::instance()->ask(claims, deadline, granted);
}

QString APPProgram::cacheRoot()
{
    return DrivePaths::accountCacheDirOf(FileMgr::instance()->account());
}

bool APPProgram::hasUnsentChanges(const DriveItem &item)
{
    const int upload = FileMgr::instance()->uploadTaskState(item.repoId, item.repoPath);
    if (upload != TASK_NONE && upload != UPLOAD_DONE)
        return true;
    if (!localCopyExists(item.localPath) || QFileInfo(item.localPath).isDir())
        return false;
    // The content is not read here, on the GUI thread: a copy whose content
    // would decide counts as changed.
    StampRecord stamp;
    StampStore *stamps = StampStore::instance();
    return !stamps->lookup(item.localPath, &stamp)
           || stamps->look(item.localPath, stamp) != StampStore::Look::Unchanged;
}

void APPProgram::removeFile(const QString &drivePath, const QDeadlineTimer &deadline, Done done)
{
    // The cached listing and the shell follow the folder manager's done signal.
    DriveItem item;
    if (!FolderMgr::instance()->mapItem(drivePath, &item)) {
        done(-1);
        return;
    }
    FolderMgr::instance()->removeFile(item.localPath, item.repoId, item.repoPath, deadline, std::move(done));
}

void APPProgram::renameFile(const QString &drivePath, const QString &newName, const QDeadlineTimer &deadline,
                            Done done)
{
    DriveItem item;
    if (!FolderMgr::instance()->mapItem(drivePath, &item)) {
        done(-1);
        return;
    }
    FolderMgr::instance()->renameFile(item.localPath, item.repoId, item.repoPath, newName, deadline,
                                      std::move(done));
}

void APPProgram::moveFiles(const QString &sources, const QString &destination, int copy,
                           const QDeadlineTimer &deadline, Done done, QObject *owner)
{
    CopyMoveJob::start(sources, destination, copy, deadline, std::move(done), owner);
}
