/*
 * Keeps a per-user lock file in the runtime folder: take() holds it for the rest of the process,
 * while holder() only probes it and reads the holding process's id.
 */
#include "instance-lock.h"

#include <QLockFile>
#include <QStandardPaths>
#include <memory>

QString InstanceLock::path(const QString &name)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // With no runtime location the path is empty, which both callers treat as nothing to lock or
    // ask.
    return runtime.isEmpty() ? QString() : runtime + QLatin1Char('/') + name + QStringLiteral(".lock");
}

InstanceLock::State InstanceLock::take(const QString &name)
{
    const QString file = path(name);
    if (file.isEmpty())
        return Unavailable;
    auto lock = std::make_unique<QLockFile>(file);
    // Only a holder that is gone makes a lock stale, never its age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        // Released into a static so the lock file is never unlocked or deleted before the process
        // ends.
        static QLockFile *const held = lock.release(); // until the process ends
        Q_UNUSED(held)
        return Taken;
    }
    return lock->error() == QLockFile::LockFailedError ? HeldByAnother : Unavailable;
}

qint64 InstanceLock::holder(const QString &name)
{
    const QString file = path(name);
    if (file.isEmpty())
        return 0;
    QLockFile lock(file);
    lock.setStaleLockTime(0);
    // Getting the lock here means no running copy held it, so it is let go at once.
    if (lock.tryLock(0)) {
        lock.unlock();
        return 0;
    }
    if (lock.error() != QLockFile::LockFailedError)
        return 0;
    qint64 pid = 0;
    return lock.getLockInfo(&pid, nullptr, nullptr) && pid > 0 ? pid : -1;
}
