#include "platform/plain-file.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

PlainFileOpen openPlainFile(const QString &path, QFile *file, qint64 *size)
{
    // Not blocking: a pipe in its place must not hold the caller until a writer comes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A name too long for this file system has no local copy either:
        // the caller asks for one, and the transfer manager says why it can't.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
            return PlainFileOpen::Missing;
        return errno == ELOOP ? PlainFileOpen::Link : PlainFileOpen::Failed;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return PlainFileOpen::Failed;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return PlainFileOpen::NotPlain;
    }
    file->setFileName(path); // for messages; the descriptor is what is read
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return PlainFileOpen::Failed;
    }
    *size = qint64(status.st_size);
    return PlainFileOpen::Opened;
}

} // namespace platform
