#pragma once
// The queue of drive folders whose open shell windows must show new content,
// and the thread that refreshes those windows about once a second.

#include <QAtomicInt>
#include <QMap>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>

class WinFileOperationMgr : public QThread
{
    Q_OBJECT

public:
    static WinFileOperationMgr *instance();

    // Starts the refresh loop; it runs until stopWatching.
    void startWatching();
    // Ends the loop and waits for its thread.
    void stopWatching();
    // Queues a folder given as a drive path or as a path key; any thread.
    void tryRefreshPath(const QString &path);
    // One pass: refreshes the open windows showing a queued folder and
    // empties the queue. The loop calls it; tests may too.
    void refreshPending();
    // Time between passes, 1000 ms unless a test shortens it.
    void setPassInterval(int msec);

protected:
    void run() override;

private:
    WinFileOperationMgr() = default;

    QMutex m_mutex;
    QMap<QString, QString> m_pending;
    QAtomicInt m_running = 0;
    QAtomicInt m_interval = 1000;
    QSemaphore m_wake; // cuts a pause short to stop
};
