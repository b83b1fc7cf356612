/*
 * Keeps a chosen creation time in an extended attribute of the file and sets the access and write
 * times with utimensat. fileCreationTime reads that attribute back before it falls back to statx.
 * setFileTimes stores the creation time first. It touches the other two times only when that step
 * succeeded or the file system keeps no attributes, so a failed store leaves the access and write
 * times as they were.
 */
#include "platform/filetimes.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const char kCreationAttribute[] = "user.tovrin.ctime";

bool readStoredCreation(const QByteArray &path, qint64 *seconds)
{
    char text[32];
    // At most 31 bytes are read: a longer value fails with ERANGE and counts as none. An empty
    // value or text that is no whole number, such as "12x", also counts as none.
    const ssize_t length = ::getxattr(path.constData(), kCreationAttribute, text, sizeof(text) - 1);
    if (length <= 0)
        return false;
    bool ok = false;
    const qint64 value = QByteArray(text, int(length)).toLongLong(&ok);
    if (ok)
        *seconds = value;
    return ok;
}

// A user attribute needs write permission, which the owner of a read-only
// file (one copied from a read-only source keeps mode 0444) lends it for the
// moment. 0 or the errno.
int storeCreationInReadOnlyFile(const QByteArray &path, const QByteArray &text)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info;
    int error = EACCES;
    // Only the owner of a file without owner write may lend it write. The mode is put back after
    // the attempt, whether or not the attribute was written.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && !(info.st_mode & S_IWUSR)
        && ::fchmod(fd, (info.st_mode & 07777) | S_IWUSR) == 0) {
        error = ::fsetxattr(fd, kCreationAttribute, text.constData(), size_t(text.size()), 0) == 0 ? 0 : errno;
        ::fchmod(fd, info.st_mode & 07777);
    }
    ::close(fd);
    return error;
}

// 0 when the creation time is kept, or when the file system keeps none; else the errno.
int storeCreation(const QByteArray &path, qint64 creation)
{
    const QByteArray text = QByteArray::number(creation);
    if (::setxattr(path.constData(), kCreationAttribute, text.constData(), size_t(text.size()), 0) == 0)
        return 0;
    const int error = errno;
    if (error == EOPNOTSUPP)
        return 0;
    if (error == EACCES)
        return storeCreationInReadOnlyFile(path, text);
    return error;
}

struct timespec timeOf(qint64 seconds)
{
    struct timespec time;
    // kKeepFileTime becomes UTIME_OMIT, so utimensat leaves that time alone; any other value is
    // whole seconds with zero nanoseconds.
    time.tv_sec = seconds == kKeepFileTime ? 0 : time_t(seconds);
    time.tv_nsec = seconds == kKeepFileTime ? UTIME_OMIT : 0;
    return time;
}

} // namespace

bool setFileTimes(const QString &path, qint64 creation, qint64 access, qint64 write, int *error)
{
    const QByteArray native = QFile::encodeName(path);
    int failure = storeCreation(native, creation);
    if (failure == 0) {
        struct timespec times[2];
        times[0] = timeOf(access);
        times[1] = timeOf(write);
        if (::utimensat(AT_FDCWD, native.constData(), times, 0) != 0)
            failure = errno;
    }
    if (error)
        *error = failure;
    return failure == 0;
}

qint64 fileCreationTime(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    qint64 stored = 0;
    if (readStoredCreation(native, &stored))
        return stored;
    struct statx info;
    // The stored attribute wins. Otherwise the birth time is used when statx reports it in
    // stx_mask, else the modification time.
    if (::statx(AT_FDCWD, native.constData(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
        return -1;
    if (info.stx_mask & STATX_BTIME)
        return qint64(info.stx_btime.tv_sec);
    return qint64(info.stx_mtime.tv_sec);
}
