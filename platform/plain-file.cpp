#include "platform/plain-file.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The components of folder below root; false when folder is not root or below it.
bool componentsBelow(const QString &root, const QString &folder, QStringList *components)
{
    const QString base = QDir::cleanPath(root);
    const QString cleaned = QDir::cleanPath(folder);
    if (base.isEmpty() || (cleaned != base && !cleaned.startsWith(base == QLatin1String("/") ? base : base + '/')))
        return false;
    *components = cleaned.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !components->contains(QStringLiteral(".."));
}

// Steps from the folder at fd into name, never through a link: the new
// descriptor, or -1 with errno ELOOP for a link, ENOENT for nothing there.
int stepInto(int fd, const QByteArray &name)
{
    const int next = ::openat(fd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next >= 0)
        return next;
    const int error = errno;
    struct stat status;
    // O_PATH opens a link itself rather than failing on it: tell it by a look.
    if (error == ENOTDIR && ::fstatat(fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(status.st_mode))
        errno = ELOOP;
    else
        errno = error;
    return -1;
}

// Walks the components from root; the last folder reached, or -1 (errno as stepInto's).
int walk(const QString &root, const QStringList &components)
{
    int fd = ::open(QFile::encodeName(QDir::cleanPath(root)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QString &component : components) {
        if (fd < 0)
            return -1;
        const int next = stepInto(fd, QFile::encodeName(component));
        const int error = errno;
        ::close(fd);
        errno = error;
        fd = next;
    }
    return fd;
}

PlainFileOpen openAt(int folder, const QByteArray &name, const QString &path, QFile *file, qint64 *size,
                     QIODevice::OpenMode mode)
{
    const int access = mode.testFlag(QIODevice::WriteOnly) ? O_RDWR : O_RDONLY;
    // Not blocking: a pipe in its place must not hold the caller until a writer comes.
    const int fd = ::openat(folder, name.constData(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
    if (!file->open(fd, mode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return PlainFileOpen::Failed;
    }
    *size = qint64(status.st_size);
    return PlainFileOpen::Opened;
}

// What a failed openFolderBelow means for the file in that folder.
PlainFileOpen whyNoFolder(int error)
{
    if (error == ELOOP)
        return PlainFileOpen::LinkedFolder;
    return error == ENOENT || error == ENOTDIR ? PlainFileOpen::Missing : PlainFileOpen::Failed;
}

} // namespace

PlainFileOpen openPlainFile(const QString &path, QFile *file, qint64 *size, QIODevice::OpenMode mode)
{
    return openAt(AT_FDCWD, QFile::encodeName(path), path, file, size, mode);
}

PlainFileOpen openPlainFileBelow(const QString &root, const QString &path, QFile *file, qint64 *size,
                                 QIODevice::OpenMode mode)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int folder = openFolderBelow(root, path.left(qMax(slash, 0)));
    if (folder < 0)
        return whyNoFolder(errno);
    const PlainFileOpen opened = openAt(folder, QFile::encodeName(path.mid(slash + 1)), path, file, size, mode);
    ::close(folder);
    return opened;
}

PlainFileOpen makePlainFileBelow(const QString &root, const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int folder = openFolderBelow(root, path.left(qMax(slash, 0)));
    if (folder < 0)
        return whyNoFolder(errno);
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    const int fd = ::openat(folder, name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    const int error = errno;
    ::close(folder);
    if (fd < 0)
        return error == ELOOP ? PlainFileOpen::Link : PlainFileOpen::Failed;
    struct stat status;
    const bool plain = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    return plain ? PlainFileOpen::Opened : PlainFileOpen::NotPlain;
}

int openFolderBelow(const QString &root, const QString &folder)
{
    QStringList components;
    if (!componentsBelow(root, folder, &components)) {
        errno = EINVAL;
        return -1;
    }
    return walk(root, components);
}

bool hasLinkedFolder(const QString &root, const QString &path)
{
    QStringList components;
    if (!componentsBelow(root, path, &components) || components.isEmpty())
        return false;
    components.removeLast();
    const int fd = walk(root, components);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ELOOP;
}

} // namespace platform
