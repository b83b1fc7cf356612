/*
 * Keeps a process-wide log of shell notifications, bounded to the latest entries and guarded by
 * one mutex. The notify functions append to it, and takeShellChanges empties it in one step.
 */
#include "platform/shell-change-notify.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

constexpr int kMaxRecorded = 1024;

// Never destroyed, like the threads that may notify while the process ends.
QMutex *changesMutex()
{
    static QMutex *const mutex = new QMutex;
    return mutex;
}

QList<ShellChange> *changes()
{
    static QList<ShellChange> *const list = new QList<ShellChange>;
    return list;
}

} // namespace

ShellItemIdList *shellItemIdList(const QString &path)
{
    return new ShellItemIdList{path};
}

void shellFreeItemIdList(ShellItemIdList *list)
{
    delete list;
}

namespace {

void recordChange(long event, const QString &path)
{
    QMutexLocker lock(changesMutex());
    // At 1024 entries the oldest is dropped before the new one goes in.
    if (changes()->size() == kMaxRecorded)
        changes()->removeFirst();
    changes()->append(ShellChange{event, path});
}

} // namespace

void shellChangeNotify(long event, const ShellItemIdList *item)
{
    if (item)
        recordChange(event, item->path);
}

void shellChangeNotifyAll(long event)
{
    recordChange(event, QString());
}

QList<ShellChange> takeShellChanges()
{
    QMutexLocker lock(changesMutex());
    QList<ShellChange> taken;
    // Swapping hands out every entry and leaves the shared list empty under the same lock.
    taken.swap(*changes());
    return taken;
}
