#pragma once
// Puts a finished partial file at its target, only whole. On the target's
// own mount that is one rename. Across mounts (another file system below the
// cache folder, or a bind mount of the same one) the bytes are copied on a
// thread of their own to a hidden copy beside the target (see
// platform/hidden-copies.h), flushed and their size checked, and only then
// renamed onto the target: a short copy never takes its place. An existing target is moved aside only once the new file
// is whole, and nothing that appears at the target meanwhile is replaced.
//
// Where the file system keeps whole seconds, a save can leave a file's times
// as they were, so the content placed is noted too: its SHA-1, read from the
// partial file (which no one else writes) before it is placed.
//
// Below the cache folder no folder on the way to the target may be a link.

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class QThread;

class PartialFilePlacer : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Placed, Failed, Pending };

    explicit PartialFilePlacer(QObject *parent = nullptr);
    // A copy under way is given up; its hidden file goes.
    ~PartialFilePlacer() override;

    // Places partial (of size bytes) as targetName in targetDir; root, where
    // given, is the folder below which no folder may be a link. Pending: a
    // read or copy runs and finished() tells how it ended.
    Outcome place(const QString &partial, qint64 size, const QString &root, const QString &targetDir,
                  const QString &targetName);
    // What an existing target was moved aside to; empty when there was none.
    QString movedAside() const;
    // The SHA-1 of the content placed, as 40 hex digits; empty where the
    // placed file's times tell saves apart without it.
    QString digest() const;
    // A pending read or copy ends without placing anything, and without finished().
    void cancel();
    // Every read or copy still running, whatever placer started it, is given
    // up as cancel does; their threads have ended and their hidden files are
    // gone on return. For the process's end, when no event loop runs.
    static void endAll();

signals:
    void finished(bool placed);

private:
    struct Job;

    // The jobs whose threads run, by thread; on the application's thread only.
    static QHash<QThread *, std::shared_ptr<Job>> &runningJobs();

    Outcome startJob(bool copy);
    void jobDone();
    // 0, or the errno of the move onto the target.
    int commit(int fromFolder, const QByteArray &from);
    bool moveTargetAside(const QByteArray &target);

    QString m_partial;
    QString m_target_dir;
    QString m_target_name;
    qint64 m_size = 0;
    int m_folder = -1; // the target's folder, open while placing
    QString m_moved_aside;
    QString m_digest;
    std::shared_ptr<Job> m_job;
};
