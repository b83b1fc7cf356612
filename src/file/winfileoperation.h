#pragma once
// One local copy or move of files into a folder of the drive's cache, on a
// thread of its own, followed by a refresh of the drive folder that received
// them.

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

struct ShellItemIdList;

class WinFileOperation : public QThread
{
    Q_OBJECT

public:
    WinFileOperation();
    ~WinFileOperation() override;

    // sources: absolute local paths. destDir: the local folder to copy or
    // move into, made when missing. refreshPath: the drive path of that
    // folder. isCopy non-zero copies, zero moves; cancel non-zero does
    // nothing. A non-empty destRoot confines destDir to that folder: anything
    // else is neither made nor written to. names, if given, are the exact
    // names the sources take in destDir, one each (an item whose name is
    // taken there stays where it is); only then, and with stampsFollow, do
    // the stamps of local copies follow them. Starts the thread.
    void setup(const QString &refreshPath, const QStringList &sources, const QString &destDir, const int &isCopy,
               const int &cancel, const QString &destRoot = QString(), const QStringList &names = QStringList(),
               bool stampsFollow = true);

    // Once the thread is over: one path for each source, in their order:
    // where the item now is, or an empty one where it was not carried (it
    // failed, or a move across file systems also kept it at its source).
    // One that failed stops none of the others.
    QStringList carried() const { return m_carried; }

    // Announces the item to the shell as created, changed and updated, then
    // frees the list; a null list does nothing.
    void shellChangeNotifyBurst(ShellItemIdList *itemIdList);

    // Cancels every operation still running, for the process's end: each
    // stops at its next block and removes its hidden copy, so nothing is
    // placed and every source stays. Waits for them until deadline: true
    // when all have ended (a read blocked on a stalled disk holds one).
    static bool cancelAll(const QDeadlineTimer &deadline);

signals:
    // Emitted once the thread is over, with the operation's status (0 when
    // done or given cancel at setup, see ShellFileStatus) and no item id list.
    void signal_action_over(WinFileOperation *t_this, int a_c, void *data);

protected:
    void run() override;

private:
    void doOperation();
    bool destinationAllowed() const;
    void followStamps(const QString &source, const QString &target) const;

    int m_cancel = 0;
    std::atomic<bool> m_cancelled{false}; // by cancelAll, while the thread runs
    int m_is_copy = 0;
    QStringList m_sources;
    QStringList m_names;
    bool m_stamps_follow = true;
    QString m_dest_dir;
    QString m_refresh_path;
    QString m_dest_root;
    int m_result = 0;
    QStringList m_carried;
};
