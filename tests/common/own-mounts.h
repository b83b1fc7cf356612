#pragma once
// File systems mounted in a mount namespace of the test process's own:
// programs it starts see them, and they go when the process ends.

#include <QDir>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testenv {

// Puts the process in a mount namespace of its own (once is enough); the
// empty text, or why it could not be done.
inline QString ownMountNamespace()
{
    if (::geteuid() != 0)
        return QStringLiteral("mounting a file system needs root");
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("no mount namespace of our own");
    return QString();
}

// A tmpfs of bytes on folder (made where missing); the empty text, or why not.
inline QString mountSmallTmpfs(const QString &folder, qint64 bytes)
{
    QString failure = ownMountNamespace();
    if (!failure.isEmpty())
        return failure;
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (!QDir().mkpath(folder)
        || ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0)
        return QStringLiteral("tmpfs could not be mounted");
    return QString();
}

// folder (made where missing) shows source through a bind mount: the same
// file system, another mount; the empty text, or why not.
inline QString bindMount(const QString &source, const QString &folder)
{
    QString failure = ownMountNamespace();
    if (!failure.isEmpty())
        return failure;
    if (!QDir().mkpath(source) || !QDir().mkpath(folder)
        || ::mount(QFile::encodeName(source).constData(), QFile::encodeName(folder).constData(), nullptr, MS_BIND,
                   nullptr)
               != 0)
        return QStringLiteral("no bind mount");
    return QString();
}

inline void unmount(const QString &folder)
{
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

} // namespace testenv
