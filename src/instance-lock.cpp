#include "instance-lock.h"

#include <QLockFile>
#include <QStandardPaths>
#include <memory>

QString InstanceLock::path(const QString &name)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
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
        static QLockFile *const held = lock.release(); // until the process ends
        Q_UNUSED(held)
        return Taken;
    }
    return lock->error() == QLockFile::LockFailedError ? HeldByAnother : Unavailable;
}

bool InstanceLock::isHeld(const QString &name)
{
    const QString file = path(name);
    if (file.isEmpty())
        return false;
    QLockFile lock(file);
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) {
        lock.unlock();
        return false;
    }
    return lock.error() == QLockFile::LockFailedError;
}
