/*
 * Keeps each direction's tasks in a map keyed by library id plus path, guarded by that direction's
 * mutex and mirrored by an atomic count, so lookups skip the lock while a direction is empty.
 * Tasks enter through acceptsTask and insertTask and leave through eraseTask, which keeps offKey
 * and the count in step. schedule, run by the timer each tick for downloads and then uploads,
 * restarts, follows, stamps, starts, pauses and reports them. Holds put keys in two path sets that
 * refuse new tasks and keep waiting ones from starting. Local copies and moves run on
 * WinFileOperation threads, with the paths they touch claimed through Grants until the operation
 * signals its end.
 */
#include "file/file-mgr.h"

#include "api/requests/partial-file-name.h"
#include "file/download-task.h"
#include "file/drive-paths.h"
#include "file/grants.h"
#include "file/path-guard.h"
#include "file/server-name-follow.h"
#include "file/upload-task.h"
#include "file/winfileoperation.h"
#include "mgr/settingmg.h"
#include "platform/shell-change-notify.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QTimer>
#include <QTimerEvent>

namespace {

// The scheduler's period; each tick sorts both directions and starts at most one task in each.
const int kTickMs = 200;
// Running tasks per direction at which a waiting task starts only by pausing a lower one, and only
// when it is urgent.
const int kMaxRunning = 3;

// The task is of the item or of something below it.
bool isUnder(const TranTask &task, const QString &repoId, const QString &repoPath)
{
    // The "/" keeps siblings apart: for repoPath "/a/b", "/a/b" and "/a/b/x" match but "/a/bc"
    // does not.
    return task.m_repo_id == repoId
           && (task.m_repo_path == repoPath || task.m_repo_path.startsWith(repoPath + QLatin1Char('/')));
}

} // namespace

FileMgr *FileMgr::instance()
{
    // Created by the first call; every later call returns the same object.
    static FileMgr *mgr = new FileMgr();
    return mgr;
}

FileMgr::FileMgr()
{
    // Its timer and its tasks' replies belong to the GUI thread, whoever asks first.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
}

void FileMgr::startScheduler()
{
    // The id lets timerEvent pick out this timer's events and pass any others on to QObject.
    m_timer_id = startTimer(kTickMs, Qt::CoarseTimer);
}

void FileMgr::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer_id) {
        QObject::timerEvent(event);
        return;
    }
    scheduleDownloads();
    scheduleUploads();
}

void FileMgr::setAccount(const Account &account)
{
    // The previous account's tasks are dropped before the new account is set.
    clearAllData();
    m_account = account;
}

Account FileMgr::account() const
{
    return m_account;
}

void FileMgr::clearAllData()
{
    qDebug("%s(%d): clearAllData", __FILE_NAME__, __LINE__);
    clear(m_downloads);
    clear(m_uploads);
}

void FileMgr::clear(Direction &direction)
{
    // The map is swapped out under the lock and its tasks are destroyed when dropped leaves scope,
    // after the lock is released; the count drops to 0 with it, so lock-free lookups see the
    // direction as empty.
    TaskMap dropped;
    {
        QMutexLocker lock(&direction.mutex);
        dropped.swap(direction.tasks);
        direction.count.storeRelease(0);
        direction.offKey.clear();
    }
    // The tasks go here, cancelling their requests; partial files stay.
}

bool FileMgr::acceptsTask(const QString &repoId, const QString &repoPath, const QString &localPath) const
{
    if (!fitsPaths(repoId, repoPath, localPath))
        return false;
    // The key repoId + repoPath has the form DrivePaths::pathKey gives the holds for a path
    // beginning with "/".
    if (isHeld(repoId + repoPath)) {
        qDebug("%s(%d): no transfer for %s while it is removed, renamed or moved", __FILE_NAME__, __LINE__,
               qUtf8Printable(repoPath));
        return false;
    }
    return true;
}

bool FileMgr::fitsPaths(const QString &repoId, const QString &repoPath, const QString &localPath) const
{
    if (!isAcceptable(repoId, repoPath, localPath)) {
        qWarning("%s(%d): no transfer for a path outside the library or the cache", __FILE_NAME__, __LINE__);
        return false;
    }
    if (!PathGuard::namesFitFileSystem(repoPath)) {
        // Its local copy could never be made: refused once, not failed at every read.
        qWarning("%s(%d): no transfer for %s: a name in it is longer than the local file system takes",
                 __FILE_NAME__, __LINE__, qUtf8Printable(repoPath));
        return false;
    }
    return true;
}

bool FileMgr::isAcceptable(const QString &repoId, const QString &repoPath, const QString &localPath) const
{
    const QString root = DrivePaths::accountCacheDirOf(m_account);
    // localPath must be exactly the cached copy's path: with root "/c/7/", library "r" and path
    // "/a/x.txt", only "/c/7/r/a/x.txt" passes; the last name is checked on its own, and no
    // account cache folder means no task.
    return PathGuard::isRepoId(repoId) && repoPath.startsWith(QLatin1Char('/'))
           && PathGuard::isSafeRepoPath(repoPath)
           && PathGuard::isSafeName(repoPath.mid(repoPath.lastIndexOf(QLatin1Char('/')) + 1)) && !root.isEmpty()
           && localPath == root + repoId + repoPath;
}

QSharedPointer<TranTask> FileMgr::makeTask(const States &states, const QString &repoId, const QString &repoPath,
                                           const QString &localPath)
{
    QSharedPointer<TranTask> task(states.make());
    task->init(repoId, repoPath, localPath);
    return task;
}

int FileMgr::addTask(Direction &direction, const States &states, const QString &repoId, const QString &repoPath,
                     const QString &localPath, int level)
{
    if (!acceptsTask(repoId, repoPath, localPath))
        return TASK_NONE;
    return insertTask(direction, states, repoId, repoPath, localPath, level);
}

int FileMgr::insertTask(Direction &direction, const States &states, const QString &repoId, const QString &repoPath,
                        const QString &localPath, int level)
{
    // One task per file: a second request for the same key updates the task already there instead
    // of adding one.
    const QString key = repoId + repoPath;
    QMutexLocker lock(&direction.mutex);
    const auto found = direction.tasks.constFind(key);
    if (found == direction.tasks.cend()) {
        direction.tasks.insert(key, makeTask(states, repoId, repoPath, localPath));
        // Set with the map under the lock, so taskState and hasTasks can trust a zero without
        // locking.
        direction.count.storeRelease(direction.tasks.size());
        return TASK_NONE;
    }
    TranTask *task = found->data();
    const int previous = task->m_task_state;
    // A request with a lower level leaves the higher one in place.
    if (task->m_task_level < level) {
        qDebug("%s(%d): m_task_level change[%d->%d]", __FILE_NAME__, __LINE__, task->m_task_level, level);
        task->setLevel(level);
    }
    // An upload running or done when its file is asked for again is only marked; schedule later
    // retries it or gives the file a new task. Download states never set the mark.
    if (previous == states.paused || previous == states.failed)
        task->setState(states.waiting);
    else if (states.followsChanges && (previous == states.running || previous == states.done))
        task->m_asked_again = true;
    // The caller learns the state before this request, e.g. DOWNLOAD_FAILED though the task now
    // waits.
    return previous;
}

// Downloads do not follow changes: a file asked for while its download runs or is done is not
// fetched again for that.
const FileMgr::States FileMgr::kDownloadStates{
    DOWNLOAD_WAITING, DOWNLOADING, DOWNLOAD_PAUSED, DOWNLOAD_FAILED, DOWNLOAD_DONE,
    []() -> TranTask * { return new DownLoadTask; }, false};
const FileMgr::States FileMgr::kUploadStates{
    UPLOAD_WAITING, UPLOADING, UPLOAD_PAUSED, UPLOAD_FAILED, UPLOAD_DONE,
    []() -> TranTask * { return new UpLoadTask; }, true};

int FileMgr::addDownloadTask(const QString &repoId, const QString &repoPath, const QString &localPath,
                             const int &level)
{
    return addTask(m_downloads, kDownloadStates, repoId, repoPath, localPath, level);
}

int FileMgr::addUploadTask(const QString &repoId, const QString &repoPath, const QString &localPath,
                           const int &level)
{
    return addTask(m_uploads, kUploadStates, repoId, repoPath, localPath, level);
}

bool FileMgr::getTask(Direction &direction, const QString &repoId, const QString &repoPath, TranTask &out)
{
    QMutexLocker lock(&direction.mutex);
    const auto found = direction.tasks.constFind(repoId + repoPath);
    if (found == direction.tasks.cend())
        return false;
    (*found)->copyStateTo(out);
    return true;
}

int FileMgr::taskState(Direction &direction, const QString &repoId, const QString &repoPath)
{
    // No lock is taken while the direction is empty, the common case when a listing asks for every
    // entry.
    if (direction.count.loadAcquire() == 0)
        return TASK_NONE;
    QMutexLocker lock(&direction.mutex);
    const auto found = direction.tasks.constFind(repoId + repoPath);
    return found == direction.tasks.cend() ? TASK_NONE : (*found)->m_task_state;
}

bool FileMgr::hasTasks() const
{
    return m_downloads.count.loadAcquire() > 0 || m_uploads.count.loadAcquire() > 0;
}

int FileMgr::downloadTaskState(const QString &repoId, const QString &repoPath)
{
    return taskState(m_downloads, repoId, repoPath);
}

int FileMgr::uploadTaskState(const QString &repoId, const QString &repoPath)
{
    return taskState(m_uploads, repoId, repoPath);
}

bool FileMgr::getDownloadTask(const QString &repoId, const QString &repoPath, TranTask &out)
{
    return getTask(m_downloads, repoId, repoPath, out);
}

bool FileMgr::getUploadTask(const QString &repoId, const QString &repoPath, TranTask &out)
{
    return getTask(m_uploads, repoId, repoPath, out);
}

void FileMgr::dropTasks(const QString &repoId, const QString &repoPath)
{
    dropTasks(m_downloads, repoId, repoPath);
    dropTasks(m_uploads, repoId, repoPath);
}

void FileMgr::dropTasks(Direction &direction, const QString &repoId, const QString &repoPath)
{
    // Every task at or below the item is taken, whatever its state; discard runs after the lock is
    // let go.
    const TaskList dropped = takeTasks(direction, repoId, repoPath, [](const TranTask &) { return true; });
    for (const auto &task : dropped)
        task->discard();
}

void FileMgr::dropDownload(const QString &repoId, const QString &repoPath)
{
    if (m_downloads.count.loadAcquire() == 0)
        return;
    QSharedPointer<TranTask> task;
    {
        // The item's own task only: a download's key never changes. One done
        // already put the server's version there, which the save changed:
        // its stamp notes that version, so the save reads as changed.
        QMutexLocker lock(&m_downloads.mutex);
        const auto found = m_downloads.tasks.find(repoId + repoPath);
        // A done download is left for the scheduler to stamp and report.
        if (found == m_downloads.tasks.end() || (*found)->m_task_state == DOWNLOAD_DONE)
            return;
        task = *found;
        eraseTask(m_downloads, found);
    }
    qDebug("%s(%d): the download of %s gives way to a save", __FILE_NAME__, __LINE__, qUtf8Printable(repoPath));
    // Discarded outside the lock, so whatever it calls cannot meet the direction's mutex.
    task->discard();
}

void FileMgr::noteLocalWrite(const QString &repoId, const QString &repoPath)
{
    // Only the item's own task in each direction is marked; tasks of items below it are not.
    for (Direction *direction : {&m_downloads, &m_uploads}) {
        if (direction->count.loadAcquire() == 0)
            continue;
        QMutexLocker lock(&direction->mutex);
        const auto task = direction->tasks.constFind(repoId + repoPath);
        if (task != direction->tasks.constEnd())
            (*task)->noteWritten();
    }
}

void FileMgr::dropDownloadsAt(const QStringList &localPaths)
{
    const QString cacheDir = DrivePaths::accountCacheDirOf(m_account);
    for (const QString &path : localPaths) {
        // E.g. with the cache folder "/c/7/", "/c/7/r/a/x" gives library "r" and path "/a/x"; the
        // library folder "/c/7/r" itself gives an empty path and is skipped, as is any path
        // outside the cache.
        const QString cleaned = QDir::cleanPath(path);
        if (cacheDir.isEmpty() || !cleaned.startsWith(cacheDir))
            continue;
        const QString below = cleaned.mid(cacheDir.size());
        const QString repoId = below.section(QLatin1Char('/'), 0, 0);
        const QString repoPath = below.mid(repoId.size());
        if (!repoPath.isEmpty())
            dropDownload(repoId, repoPath);
    }
}

QStringList FileMgr::keysUnder(const Direction &direction, const QString &repoId, const QString &repoPath)
{
    const QString key = repoId + repoPath;
    const QString folder = key + QLatin1Char('/');
    QStringList found;
    const auto take = [&](const QString &listed, const TranTask &task) {
        if (isUnder(task, repoId, repoPath))
            found << listed;
    };
    // The item's own key is looked up directly, since it sorts before the range of keys below it.
    const auto own = direction.tasks.constFind(key);
    if (own != direction.tasks.cend())
        take(key, **own);
    // Those below it lie together: "/a/b/x" sorts after "/a/b/", and
    // "/a/b c" or "/a/b!" before it.
    for (auto it = direction.tasks.lowerBound(folder); it != direction.tasks.cend() && it.key().startsWith(folder);
         ++it)
        take(it.key(), **it);
    // Tasks kept under an old key while their path went elsewhere: keys already covered above are
    // skipped so no task is listed twice, and isUnder judges each by its current path.
    for (const QString &other : direction.offKey) {
        if (other != key && !other.startsWith(folder))
            take(other, *direction.tasks.value(other));
    }
    return found;
}

FileMgr::TaskList FileMgr::takeTasks(Direction &direction, const QString &repoId, const QString &repoPath,
                                     const std::function<bool(const TranTask &)> &which)
{
    TaskList taken;
    QMutexLocker lock(&direction.mutex);
    // Keys are gathered first and erased one by one, so the erasures never disturb the walk over
    // the map.
    for (const QString &key : keysUnder(direction, repoId, repoPath)) {
        const auto it = direction.tasks.find(key);
        if (!which(**it))
            continue;
        taken.append(*it);
        eraseTask(direction, it);
    }
    return taken;
}

FileMgr::TaskMap::iterator FileMgr::eraseTask(Direction &direction, TaskMap::iterator it)
{
    // An erased key must leave offKey too, or keysUnder would later look it up in a map that no
    // longer holds it.
    direction.offKey.remove(it.key());
    it = direction.tasks.erase(it);
    direction.count.storeRelease(direction.tasks.size());
    return it;
}

bool FileMgr::uploadsSettled(const QString &repoId, const QString &repoPath)
{
    if (m_uploads.count.loadAcquire() == 0)
        return true;
    QMutexLocker lock(&m_uploads.mutex);
    for (const QString &key : keysUnder(m_uploads, repoId, repoPath)) {
        const int state = m_uploads.tasks.value(key)->m_task_state;
        // A waiting, paused or failed upload does not count: it has not begun sending.
        if (state == UPLOADING || state == UPLOAD_DONE)
            return false;
    }
    return true;
}

void FileMgr::moveUploadTasks(const QString &repoId, const QString &repoPath, const QString &toRepoId,
                              const QString &toPath)
{
    // Only tasks neither sending nor done move; a running or done upload stays under its old path.
    const TaskList moving = takeTasks(m_uploads, repoId, repoPath, [](const TranTask &task) {
        return task.m_task_state != UPLOADING && task.m_task_state != UPLOAD_DONE;
    });
    const QString root = DrivePaths::accountCacheDirOf(m_account);
    for (const auto &task : moving) {
        // The part below the old path carries over: moving "/a" to "/b" sends the task of "/a/x/y"
        // to "/b/x/y".
        const QString path = toPath + task->m_repo_path.mid(repoPath.size());
        // A hold at the new place (a change above it still waiting for the
        // server) only keeps the upload waiting: it is the user's edit.
        if (!fitsPaths(toRepoId, path, root + toRepoId + path)) {
            qWarning("%s(%d): the upload of %s stays where it was: it cannot go to %s", __FILE_NAME__, __LINE__,
                     qUtf8Printable(task->m_repo_path), qUtf8Printable(path));
            QMutexLocker lock(&m_uploads.mutex);
            // Put back under its own key with the count updated, since takeTasks already removed
            // it.
            m_uploads.tasks.insert(task->m_repo_id + task->m_repo_path, task);
            m_uploads.count.storeRelease(m_uploads.tasks.size());
            continue;
        }
        // The old task is discarded and a fresh one inserted without acceptsTask, so a hold at the
        // new place cannot refuse it; a task already at the new path is kept, and only its level
        // may rise.
        task->discard();
        insertTask(m_uploads, kUploadStates, toRepoId, path, root + toRepoId + path, task->m_task_level);
    }
}

FileMgr::Hold::Hold(const QString &repoId, const QString &repoPath, Keeps keeps)
    : m_key(DrivePaths::pathKey(repoId, repoPath)), // "a/" holds what "a" holds
      m_keeps(keeps)
{
    // A hold for uploads only keeps uploads from starting; a full hold also drops every download
    // at or below the item at once, while uploads there stay waiting.
    FileMgr *mgr = FileMgr::instance();
    if (m_keeps == Keeps::Uploads) {
        mgr->m_held_for_uploads.insert(m_key);
        return;
    }
    mgr->m_held.insert(m_key);
    dropTasks(mgr->m_downloads, repoId, repoPath);
}

FileMgr::Hold::~Hold()
{
    // Removes the key from the same set the constructor added it to, chosen by m_keeps.
    FileMgr *mgr = FileMgr::instance();
    (m_keeps == Keeps::Uploads ? mgr->m_held_for_uploads : mgr->m_held).remove(m_key);
}

bool FileMgr::isHeld(const QString &key) const
{
    return m_held.containsOrAbove(key);
}

bool FileMgr::keptWaiting(const States &states, const QString &key) const
{
    // States are told apart by address: only the static kUploadStates counts as uploads.
    return isHeld(key) || (&states == &kUploadStates && m_held_for_uploads.containsOrAbove(key));
}

QString FileMgr::partialFilePath(const QString &fileName) const
{
    const QString folder = SettingMg::instance()->tmpDataDir();
    // No temporary folder set gives an empty path, which callers have to check.
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + partialFileName(fileName);
}

int FileMgr::removeOrphanPartialFiles()
{
    const QString folder = SettingMg::instance()->tmpDataDir();
    if (folder.isEmpty())
        return 0;
    // Every task's partial path, gathered under each direction's lock in turn, is spared; only
    // "*.partial" files outside this set are removed, hidden and system ones included.
    QSet<QString> owned;
    for (Direction *direction : {&m_downloads, &m_uploads}) {
        QMutexLocker lock(&direction->mutex);
        for (const auto &task : qAsConst(direction->tasks))
            owned.insert(task->m_partial_path);
    }
    int removed = 0;
    const QFileInfoList partials = QDir(folder).entryInfoList({QStringLiteral("*.partial")},
                                                              QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &partial : partials) {
        // Only files actually removed are counted; one that cannot be removed is skipped without a
        // message.
        if (!owned.contains(partial.filePath()) && QFile::remove(partial.filePath()))
            ++removed;
    }
    if (removed > 0)
        qDebug("%s(%d): removed %d partial files no transfer owns", __FILE_NAME__, __LINE__, removed);
    return removed;
}

int FileMgr::copyLocalFiles(const QString &refreshPath, const QStringList &sources, const QString &destination,
                            const int &isCopy, const std::function<void(const QStringList &)> &then,
                            const QStringList &names, bool stampsFollow)
{
    auto *operation = new WinFileOperation();
    // What it reads and fills is busy until it is over. Without given names
    // an item takes its own unless that is taken, and then one that nothing
    // waits for yet.
    QStringList targets;
    // E.g. copying "/x/a.txt" into "/d" where "/d/a.txt" already exists leaves it out of targets
    // unless names were given, since its final name is then not known here.
    for (int i = 0; i < sources.size(); ++i) {
        const QString name = i < names.size() ? names.at(i) : QFileInfo(sources.at(i)).fileName();
        const QString target = QDir(destination).filePath(name);
        if (!names.isEmpty() || !QFileInfo::exists(target))
            targets << target;
    }
    Claims working;
    // A copy claims its sources only as read; a move owns them, and every known target is claimed
    // as filled.
    for (const QString &source : sources) {
        if (isCopy != 0)
            working.source(source);
        else
            working.own(source);
    }
    for (const QString &target : targets)
        working.fill(target);
    // The grant is held from now until the operation's end signal lets go of it all.
    const GrantPtr busy = Grants::instance()->holdNow(working);
    // A download landing on a name the copy fills would move the copy aside.
    dropDownloadsAt(targets);
    // Connected before the thread starts, so that a quick end is not missed.
    // The operation is deleted only after this has run (slot_action_over comes later).
    if (then) {
        connect(
            operation, &WinFileOperation::signal_action_over, this,
            [then](WinFileOperation *over) { then(over->carried()); }, Qt::QueuedConnection);
    }
    connect(
        operation, &WinFileOperation::signal_action_over, this, [busy] { busy->letGoAll(); },
        Qt::QueuedConnection);
    connect(operation, &WinFileOperation::signal_action_over, this, &FileMgr::slot_action_over,
            Qt::QueuedConnection);
    operation->setup(refreshPath, sources, destination, isCopy, 0, DrivePaths::accountCacheDirOf(m_account), names,
                     stampsFollow);
    // Always returns 0; the outcome comes through then and slot_action_over.
    return 0;
}

void FileMgr::slot_action_over(WinFileOperation *t_this, int a_c, void *t_data)
{
    // Shell change notices go out only when a_c is 0.
    if (a_c == 0)
        t_this->shellChangeNotifyBurst(static_cast<ShellItemIdList *>(t_data));
    // Waits for the operation's thread to finish before the object is deleted later, so it never
    // goes while its thread runs.
    t_this->wait();
    t_this->deleteLater();
}

void FileMgr::scheduleDownloads()
{
    schedule(m_downloads, kDownloadStates, &FileMgr::signal_download_done);
}

void FileMgr::scheduleUploads()
{
    schedule(m_uploads, kUploadStates, &FileMgr::signal_upload_done);
}

void FileMgr::followedServerName(Direction &direction, const QSharedPointer<TranTask> &task,
                                 const QString &repoPath, const QString &localPath)
{
    QMutexLocker lock(&direction.mutex);
    // The key is taken before and after the rename under the lock, since following the name
    // changes m_repo_path.
    const QString before = task->m_repo_id + task->m_repo_path;
    task->followedServerName(repoPath, localPath);
    // Found under the name it now has, not the one it was sent as.
    const QString after = task->m_repo_id + task->m_repo_path;
    // Nothing moves when the name is the same or the old key no longer holds this task, e.g. it
    // was dropped or replaced meanwhile.
    if (after == before || direction.tasks.value(before) != task)
        return;
    // Another task already has the new name: this one stays under its old key, noted in offKey so
    // keysUnder still finds it by its path.
    if (direction.tasks.contains(after)) {
        direction.offKey.insert(before);
        return;
    }
    direction.tasks.remove(before);
    direction.tasks.insert(after, task);
}

void FileMgr::schedule(Direction &direction, const States &states, void (FileMgr::*done)(QString, QString))
{
    // Started, paused and reported once the lock is let go.
    QSharedPointer<TranTask> toStart;
    QSharedPointer<TranTask> toPause;
    TaskList finished;
    TaskList toFollow;
    {
        QMutexLocker lock(&direction.mutex);
        TaskList running;
        TaskList urgent;
        TaskList high;
        TaskList raised;
        TaskList normal;
        // Each task is looked at once per tick: failed ones asked for again go back to waiting,
        // done ones are followed, stamped or removed, running and waiting ones are sorted into
        // lists.
        for (auto it = direction.tasks.begin(); it != direction.tasks.end();) {
            const QSharedPointer<TranTask> task = *it;
            task->printStatus();
            if (task->m_task_state == states.failed && task->m_asked_again) {
                // Asked for while a change made it fail: it goes again.
                task->m_asked_again = false;
                task->setState(states.waiting);
            }
            const int state = task->m_task_state;
            // A done task whose local copy must take the server's name starts that follow once;
            // m_following_name keeps later ticks from starting it again.
            if (state == states.done && !task->m_finished && !task->m_server_name.isEmpty()) {
                // Stamped once its local copy is at the server's name.
                if (!task->m_following_name) {
                    task->m_following_name = true;
                    toFollow.append(task);
                }
            } else if (state == states.done) {
                // A file that cannot be stamped yet is tried again at the next tick.
                if (task->m_finished || task->finalize()) {
                    finished.append(task);
                    // The slot keeps its key but gets a fresh waiting task of the same level, so
                    // the iterator moves on instead of erasing.
                    if (task->m_asked_again && task->m_changed_since_done) {
                        // Saved again and asked for while this run ended: the
                        // newer file goes in a task of its own.
                        *it = makeTask(states, task->m_repo_id, task->m_repo_path, task->m_local_path);
                        (*it)->setLevel(task->m_task_level);
                        ++it;
                        continue;
                    }
                    it = eraseTask(direction, it);
                    continue;
                }
            } else if (state == states.running) {
                running.append(task);
            } else if (state == states.waiting && !keptWaiting(states, task->m_repo_id + task->m_repo_path)) {
                switch (task->m_task_level) {
                case LEVEL_URGENT:
                    urgent.append(task);
                    break;
                case LEVEL_HIGH:
                    high.append(task);
                    break;
                case LEVEL_RAISED:
                    raised.append(task);
                    break;
                case LEVEL_NORMAL:
                    normal.append(task);
                    break;
                default:
                    break;
                }
            }
            ++it;
        }
        // Urgent first, then high, raised and normal; within a level, in the map's key order.
        const TaskList waiting = urgent + high + raised + normal;
        // Only one task starts per tick, even when more slots are free.
        if (running.size() < kMaxRunning && !waiting.isEmpty()) {
            toStart = waiting.first();
        } else if (!urgent.isEmpty()) {
            // With every slot taken, an urgent task replaces the running task of lowest level
            // below urgent, e.g. of running NORMAL, HIGH and URGENT the NORMAL one is paused; if
            // all are urgent nothing changes.
            for (const auto &task : qAsConst(running)) {
                if (task->m_task_level < LEVEL_URGENT && (!toPause || task->m_task_level < toPause->m_task_level))
                    toPause = task;
            }
            if (toPause)
                toStart = urgent.first();
        }
    }
    // Paused before the other starts, both outside the lock.
    if (toPause)
        toPause->pause();
    if (toStart)
        toStart->start();
    for (const auto &task : qAsConst(toFollow)) {
        // Each follow reports back through followedServerName, which rekeys the task under the
        // direction's lock.
        ServerNameFollow::start(task, [&direction, task](const QString &repoPath, const QString &localPath) {
            followedServerName(direction, task, repoPath, localPath);
        });
    }
    // Done signals go out last, after the lock and after finished tasks were removed or replaced
    // in the map.
    for (const auto &task : qAsConst(finished))
        emit(this->*done)(task->m_repo_id, task->m_repo_path);
}
