#include "file/leftover-sweep.h"

#include "platform/hidden-copies.h"

#include <QDebug>
#include <QThread>

#include <atomic>

namespace {

std::atomic<bool> &stopping()
{
    static std::atomic<bool> flag{false};
    return flag;
}

// Made and ended on the application's thread. One still running at the
// process's end is left to it, never deleted while it runs.
QThread *&sweep()
{
    static QThread *thread = nullptr;
    return thread;
}

} // namespace

void LeftoverSweep::start(const QString &root)
{
    if (sweep() || root.isEmpty())
        return;
    stopping() = false;
    sweep() = QThread::create([root] {
        const int removed = platform::removeLeftoversBelow(root, stopping());
        qDebug("%s(%d): %d hidden copies that an earlier run left are removed%s", __FILE_NAME__, __LINE__, removed,
               stopping().load() ? " (stopped early)" : "");
    });
    sweep()->start(QThread::LowPriority);
}

bool LeftoverSweep::stop(const QDeadlineTimer &deadline)
{
    QThread *thread = sweep();
    if (!thread)
        return true;
    stopping() = true;
    if (!thread->wait(deadline)) {
        qWarning("%s(%d): the removal of hidden copies has not ended", __FILE_NAME__, __LINE__);
        return false;
    }
    delete thread;
    sweep() = nullptr;
    return true;
}
