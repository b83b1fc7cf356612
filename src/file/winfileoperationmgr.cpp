#include "file/winfileoperationmgr.h"

#include "file/folder-mgr.h"
#include "file/repo-tree.h"
#include "platform/shell-windows.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>

namespace {

QString keyOfDrivePath(const QString &drivePath)
{
    return FolderMgr::instance()->drivePathKey(drivePath).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

// Never destroyed: its thread is stopped at the process's end, and the
// managers it asks are never destroyed either.
WinFileOperationMgr *WinFileOperationMgr::instance()
{
    static WinFileOperationMgr *const mgr = new WinFileOperationMgr;
    return mgr;
}

void WinFileOperationMgr::startWatching()
{
    if (isRunning())
        return;
    m_running = 1;
    start(QThread::InheritPriority);
}

void WinFileOperationMgr::stopWatching()
{
    m_running = 0;
    m_wake.release();
    wait();
    m_wake.tryAcquire(m_wake.available());
}

void WinFileOperationMgr::setPassInterval(int msec)
{
    m_interval = msec;
}

void WinFileOperationMgr::tryRefreshPath(const QString &path)
{
    QString key = path.startsWith(RepoTree::kComputerFolder) ? keyOfDrivePath(path) : path;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QMutexLocker lock(&m_mutex);
    m_pending.insert(key, key);
}

void WinFileOperationMgr::run()
{
    while (m_running.loadAcquire() != 0) {
        if (m_wake.tryAcquire(1, m_interval.loadAcquire()))
            break;
        refreshPending();
    }
}

// The folder manager and the windows are asked without m_mutex held, so
// requests queued meanwhile wait for the next pass. There is no COM to set
// up here: the window list is always at hand.
void WinFileOperationMgr::refreshPending()
{
    QMap<QString, QString> pending;
    {
        QMutexLocker lock(&m_mutex);
        pending.swap(m_pending);
    }
    if (pending.isEmpty())
        return;
    qDebug("tryRefreshPath");
    ShellWindows *windows = ShellWindows::instance();
    for (const ShellWindow &window : windows->windows()) {
        if (window.folder.isEmpty())
            continue;
        const QString key = keyOfDrivePath(window.folder);
        if (!pending.contains(key))
            continue;
        qDebug().noquote() << "Refresh:" << key;
        windows->refresh(window.id);
    }
    qDebug("tryRefreshPath:Over");
}
