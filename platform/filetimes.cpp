#include "platform/filetimes.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

const char kCreationAttribute[] = "user.tovrin.ctime";

bool readStoredCreation(const QByteArray &path, qint64 *seconds)
{
    char text[32];
    const ssize_t length = ::getxattr(path.constData(), kCreationAttribute, text, sizeof(text) - 1);
    if (length <= 0)
        return false;
    bool ok = false;
    const qint64 value = QByteArray(text, int(length)).toLongLong(&ok);
    if (ok)
        *seconds = value;
    return ok;
}

} // namespace

bool setFileTimes(const QString &path, qint64 creation, qint64 access, qint64 write)
{
    const QByteArray native = QFile::encodeName(path);
    const QByteArray text = QByteArray::number(creation);
    if (::setxattr(native.constData(), kCreationAttribute, text.constData(), size_t(text.size()), 0) != 0)
        return false;
    struct timespec times[2];
    times[0].tv_sec = time_t(access);
    times[0].tv_nsec = 0;
    times[1].tv_sec = time_t(write);
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
}

qint64 fileCreationTime(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    qint64 stored = 0;
    if (readStoredCreation(native, &stored))
        return stored;
    struct statx info;
    if (::statx(AT_FDCWD, native.constData(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
        return -1;
    if (info.stx_mask & STATX_BTIME)
        return qint64(info.stx_btime.tv_sec);
    return qint64(info.stx_mtime.tv_sec);
}
