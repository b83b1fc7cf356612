#pragma once
// The process's transfer manager: every download and upload task of the
// current account, at most one of each per file. A 200 ms scheduler starts at
// most three tasks per direction in priority order, one per tick, lets an
// urgent task take the place of a running one of lower priority, stamps
// finished files with the server's time and reports them. Readers get copies
// of a task's state.
//
// GUI thread only. Each direction's map has its own lock, held only while
// the scheduler sorts the tasks: it starts, pauses and reports them after
// letting go, so that whatever a task or a receiver of the done signals
// calls (a tray message, a look at the tasks) never meets the lock.

#include "file/path-set.h"
#include "file/tran-task.h"
#include "mgr/account.h"

#include <QAtomicInt>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <functional>

class WinFileOperation;

class FileMgr : public QObject
{
    Q_OBJECT
public:
    using TaskMap = QMap<QString, QSharedPointer<TranTask>>;
    using TaskList = QList<QSharedPointer<TranTask>>;

    static FileMgr *instance();

    void startScheduler();
    void setAccount(const Account &account);
    void clearAllData();
    Account account() const;

    // The previous state of the file's task, TASK_NONE when there was none.
    // A level is only ever raised; a paused or failed task waits again. No
    // task is made where acceptsTask refuses (the result is then TASK_NONE too).
    int addDownloadTask(const QString &repoId, const QString &repoPath, const QString &localPath, const int &level);
    int addUploadTask(const QString &repoId, const QString &repoPath, const QString &localPath, const int &level);
    // False, the reason logged, when no task of the file is made: a library
    // id, path or local copy that fails the path checks, a name longer than
    // the local file system takes, or an item held by a change.
    bool acceptsTask(const QString &repoId, const QString &repoPath, const QString &localPath) const;
    // Copies the task's state into out; false (out untouched) when there is none.
    bool getDownloadTask(const QString &repoId, const QString &repoPath, TranTask &out);
    bool getUploadTask(const QString &repoId, const QString &repoPath, TranTask &out);
    // The state of the file's task, TASK_NONE when there is none: a look
    // without a copy, for the status of every entry of a listing.
    int downloadTaskState(const QString &repoId, const QString &repoPath);
    int uploadTaskState(const QString &repoId, const QString &repoPath);
    // True while any download or upload task exists.
    bool hasTasks() const;

    // Stops the tasks of an item and of everything below it and removes their
    // partial files, so that nothing of a removed or renamed item comes back.
    void dropTasks(const QString &repoId, const QString &repoPath);
    // Stops the item's own download, if any is still under way, and removes
    // its partial file: a save made meanwhile wins over the server's bytes.
    void dropDownload(const QString &repoId, const QString &repoPath);
    // The item's local copy is being written through the drive: a transfer
    // of it that is done but not yet stamped does not stamp it as its version.
    void noteLocalWrite(const QString &repoId, const QString &repoPath);
    // dropDownload for the items of the account's cache at localPaths: what a
    // local copy puts there is the person's, as a save is.
    void dropDownloadsAt(const QStringList &localPaths);
    // True when no upload of the item or below it is under way or done and
    // not yet reported: none whose bytes could reach the server after a
    // change of the item, or be missing from the listing it is looked up in.
    bool uploadsSettled(const QString &repoId, const QString &repoPath);
    // The uploads of an item and below it that are not under way go with it
    // to its new place (renamed or moved), where they send its newest bytes;
    // while that place is held they wait there. One whose new path cannot
    // have a task stays where it was.
    void moveUploadTasks(const QString &repoId, const QString &repoPath, const QString &toRepoId,
                         const QString &toPath);

    // While it lives, an item and everything below it get no new task, their
    // downloads are dropped and their waiting uploads do not start. A remove,
    // rename or move waits for the server while the drive serves reads, which
    // would otherwise start a download of the old path; an upload is the
    // user's data and waits to go with the item, or stays if the change fails.
    // Held for uploads alone, the item is read and fetched as ever: a copy
    // of it takes the server's version as its local copy's, and an upload
    // meanwhile would make that version another.
    class Hold
    {
    public:
        enum class Keeps { Transfers, Uploads };
        Hold(const QString &repoId, const QString &repoPath, Keeps keeps = Keeps::Transfers);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        QString m_key;
        Keeps m_keeps;
    };

    // A new partial file in the temporary folder; empty when there is no such folder.
    QString partialFilePath(const QString &fileName) const;
    // Removes the partial files in the temporary folder that no task owns
    // (left by a crash or a kill). Called at start.
    int removeOrphanPartialFiles();

    // A local copy (isCopy non-zero) or move of sources (absolute local
    // paths) into destination, on a thread of its own; refreshPath is the
    // drive folder shown. then, if given, runs on this thread once the
    // operation is over, with where each source went, empty where it did
    // not (see WinFileOperation::carried). names, if given, are the exact names the
    // sources take; stampsFollow: whether the stamps of local copies follow
    // them (see WinFileOperation::setup).
    int copyLocalFiles(const QString &refreshPath, const QStringList &sources, const QString &destination,
                       const int &isCopy, const std::function<void(const QStringList &carried)> &then = {},
                       const QStringList &names = QStringList(), bool stampsFollow = true);

    // One scheduler pass of each direction; the timer runs both every 200 ms.
    void scheduleDownloads();
    void scheduleUploads();

signals:
    void signal_download_done(QString repo_id, QString repo_path);
    void signal_upload_done(QString repo_id, QString repo_path);

public slots:
    void slot_action_over(WinFileOperation *t_this, int a_c, void *t_data);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Direction {
        TaskMap tasks; // by library id and path, so that the tasks below a folder lie together
        // The keys whose task the server's name took to a path that had a
        // task already: its own path is not its key.
        QSet<QString> offKey;
        QMutex mutex;
        // The number of tasks, kept with the map under the lock, so that a
        // look for a file's task costs no lock while there is none.
        QAtomicInt count;
    };
    // The states of one direction, by their role in the scheduler, and its kind of task.
    struct States {
        int waiting;
        int running;
        int paused;
        int failed;
        int done;
        TranTask *(*make)();
        // A file asked for while its task runs or is done goes again when
        // it changed meanwhile (uploads: a later save must reach the server).
        bool followsChanges;
    };
    static const States kDownloadStates;
    static const States kUploadStates;

    FileMgr();
    bool isAcceptable(const QString &repoId, const QString &repoPath, const QString &localPath) const;
    // acceptsTask without the holds: the paths checks alone, the reason logged.
    bool fitsPaths(const QString &repoId, const QString &repoPath, const QString &localPath) const;
    int addTask(Direction &direction, const States &states, const QString &repoId, const QString &repoPath,
                const QString &localPath, int level);
    // addTask once the task is accepted.
    int insertTask(Direction &direction, const States &states, const QString &repoId, const QString &repoPath,
                   const QString &localPath, int level);
    static QSharedPointer<TranTask> makeTask(const States &states, const QString &repoId, const QString &repoPath,
                                             const QString &localPath);
    bool getTask(Direction &direction, const QString &repoId, const QString &repoPath, TranTask &out);
    int taskState(Direction &direction, const QString &repoId, const QString &repoPath);
    void schedule(Direction &direction, const States &states, void (FileMgr::*done)(QString, QString));
    // A done upload's local copy went to the name the server kept it under.
    static void followedServerName(Direction &direction, const QSharedPointer<TranTask> &task,
                                   const QString &repoPath, const QString &localPath);
    static void clear(Direction &direction);
    static void dropTasks(Direction &direction, const QString &repoId, const QString &repoPath);
    // The keys of the tasks of an item and below it, under the direction's lock.
    static QStringList keysUnder(const Direction &direction, const QString &repoId, const QString &repoPath);
    // Takes the tasks of an item and below it that which picks out of the direction.
    static TaskList takeTasks(Direction &direction, const QString &repoId, const QString &repoPath,
                              const std::function<bool(const TranTask &)> &which);
    // Removes the task at it from the direction, under its lock; the next one.
    static TaskMap::iterator eraseTask(Direction &direction, TaskMap::iterator it);

    bool isHeld(const QString &key) const;
    // A waiting task of the key does not start; a hold for uploads alone keeps only uploads.
    bool keptWaiting(const States &states, const QString &key) const;

    // The keys of the held items, once per hold.
    PathSet m_held;
    // The same for the items held for uploads alone.
    PathSet m_held_for_uploads;
    Direction m_downloads;
    Direction m_uploads;
    int m_timer_id = 0;
    Account m_account;
};
