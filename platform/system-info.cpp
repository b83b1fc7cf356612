/*
 * Wraps getpwuid_r and statvfs, reporting failure as an empty name or -1.
 */
#include "platform/system-info.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

QString currentUserName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to give; 16384 bytes is used then.
    QByteArray buffer(size > 0 ? int(size) : 16384, '\0');
    struct passwd entry;
    struct passwd *found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), size_t(buffer.size()), &found);
    if (!found || !entry.pw_name) {
        // getpwuid_r returns 0 with no entry found when the user id is unknown, so ENOENT is set
        // then.
        errno = error ? error : ENOENT;
        return QString();
    }
    return QString::fromLocal8Bit(entry.pw_name);
}

qint64 freeBytesForUser(const QString &path)
{
    struct statvfs info;
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

} // namespace platform
