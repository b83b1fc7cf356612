#include "platform/shell-file-operation.h"

#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxNameTries = 10000;
constexpr size_t kCopyBlock = 1 << 16;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Closes the descriptor it owns.
struct ScopedFd {
    explicit ScopedFd(int value) : fd(value) {}
    ~ScopedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ScopedFd(const ScopedFd &) = delete;
    ScopedFd &operator=(const ScopedFd &) = delete;
    int fd;
};

struct Source {
    QString path;     // absolute, cleaned
    QString parent;   // the folder holding it
    QByteArray name;  // its name in that folder
    bool folder = false;
    QString wanted;   // its name in the destination
    int tries = kMaxNameTries; // 1: that name or none
};

bool failWith(QString *error, const QString &text)
{
    *error = text;
    return false;
}

// The system's reason for the failure just seen, with the path it concerns.
bool failErrno(QString *error, const QString &path, int code = errno)
{
    return failWith(error, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
}

bool failSpecial(QString *error, const QString &path)
{
    return failWith(error, QStringLiteral("%1 is a link or a special file; only files and folders are carried")
                               .arg(path));
}

QString childPath(const QString &path, const QByteArray &child)
{
    return pathJoin(path, QFile::decodeName(child));
}

// The names in the open folder, read in full before anything changes it.
bool listChildren(int folderFd, QList<QByteArray> *names)
{
    const int copy = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    DIR *folder = fdopendir(copy);
    if (!folder) {
        ::close(copy);
        return false;
    }
    errno = 0;
    while (const dirent *entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->append(QByteArray(entry->d_name));
    }
    const int code = errno;
    closedir(folder);
    errno = code;
    return code == 0;
}

// True when name below parentFd is a regular file, or a folder holding only
// those and such folders. Nothing is followed.
bool checkEntry(int parentFd, const QByteArray &name, const QString &path, QString *error)
{
    struct stat info;
    if (fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return failErrno(error, path);
    if (S_ISREG(info.st_mode))
        return true;
    if (!S_ISDIR(info.st_mode))
        return failSpecial(error, path);
    const ScopedFd folder(openat(parentFd, name.constData(), kFolderFlags));
    QList<QByteArray> children;
    if (folder.fd < 0 || !listChildren(folder.fd, &children))
        return failErrno(error, path);
    for (const QByteArray &child : children) {
        if (!checkEntry(folder.fd, child, childPath(path, child), error))
            return false;
    }
    return true;
}

// Makes an empty file or folder under the exact name; 0 or the errno.
int makeTarget(int folderFd, const QByteArray &name, bool folder)
{
    if (folder)
        return mkdirat(folderFd, name.constData(), 0700) == 0 ? 0 : errno;
    const int fd = openat(folderFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// name, then "name (1)", "name (2)"... with a file's extension kept last.
QString freeName(const QString &name, int attempt, bool folder)
{
    if (attempt == 0)
        return name;
    const QString number = QStringLiteral(" (%1)").arg(attempt);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (folder || dot <= 0)
        return name + number;
    return name.left(dot) + number + name.mid(dot);
}

// Makes an empty target at the first free name for the source in the destination.
bool reserveTarget(int destFd, const QString &destDir, const Source &source, QByteArray *taken, QString *error)
{
    const QString &name = source.wanted;
    for (int attempt = 0; attempt < source.tries; ++attempt) {
        const QByteArray candidate = QFile::encodeName(freeName(name, attempt, source.folder));
        const int code = makeTarget(destFd, candidate, source.folder);
        if (code == 0) {
            *taken = candidate;
            return true;
        }
        if (code != EEXIST)
            return failErrno(error, pathJoin(destDir, QFile::decodeName(candidate)), code);
    }
    return failWith(error, QStringLiteral("no free name for %1 in %2").arg(name, destDir));
}

bool copyData(int in, int out, const QString &path, QString *error)
{
    std::vector<char> buffer(kCopyBlock);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failErrno(error, path);
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return failErrno(error, QStringLiteral("the copy of %1").arg(path));
            done += put;
        }
    }
}

// Permission bits and times of the source onto the finished target.
void copyAttributes(int out, const struct stat &info, mode_t extraBits)
{
    fchmod(out, (info.st_mode & 0777) | extraBits);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(out, times);
}

bool fillTarget(int srcParent, const QByteArray &name, const QString &path, bool folder, int destParent,
                const QByteArray &destName, const QString &relative, QSet<QString> *copied, QString *error);

// O_NONBLOCK keeps a pipe swapped in for the file from stalling the open.
bool fillFile(int srcParent, const QByteArray &name, const QString &path, int destParent,
              const QByteArray &destName, QString *error)
{
    const ScopedFd in(openat(srcParent, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (in.fd < 0 || fstat(in.fd, &info) != 0)
        return failErrno(error, path);
    if (!S_ISREG(info.st_mode))
        return failSpecial(error, path);
    ScopedFd out(openat(destParent, destName.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (out.fd < 0)
        return failErrno(error, QStringLiteral("the copy of %1").arg(path));
    if (!copyData(in.fd, out.fd, path, error))
        return false;
    copyAttributes(out.fd, info, 0);
    const int closed = ::close(out.fd);
    out.fd = -1;
    return closed == 0 || failErrno(error, QStringLiteral("the copy of %1").arg(path));
}

// The owner keeps full rights on copied folders so the copy can always be changed or removed.
bool fillFolder(int srcParent, const QByteArray &name, const QString &path, int destParent,
                const QByteArray &destName, const QString &relative, QSet<QString> *copied, QString *error)
{
    const ScopedFd in(openat(srcParent, name.constData(), kFolderFlags));
    struct stat info;
    QList<QByteArray> children;
    if (in.fd < 0 || fstat(in.fd, &info) != 0 || !listChildren(in.fd, &children))
        return failErrno(error, path);
    const ScopedFd out(openat(destParent, destName.constData(), kFolderFlags));
    if (out.fd < 0)
        return failErrno(error, QStringLiteral("the copy of %1").arg(path));
    for (const QByteArray &child : children) {
        const QString childSource = childPath(path, child);
        struct stat childInfo;
        if (fstatat(in.fd, child.constData(), &childInfo, AT_SYMLINK_NOFOLLOW) != 0)
            return failErrno(error, childSource);
        const bool childFolder = S_ISDIR(childInfo.st_mode);
        if (!childFolder && !S_ISREG(childInfo.st_mode))
            return failSpecial(error, childSource);
        const int code = makeTarget(out.fd, child, childFolder);
        if (code != 0)
            return failErrno(error, QStringLiteral("the copy of %1").arg(childSource), code);
        if (!fillTarget(in.fd, child, childSource, childFolder, out.fd, child,
                        relative + QLatin1Char('/') + QFile::decodeName(child), copied, error))
            return false;
    }
    copyAttributes(out.fd, info, 0700);
    return true;
}

// Copies the entry into the empty target made for it and records its
// relative path once it is complete.
bool fillTarget(int srcParent, const QByteArray &name, const QString &path, bool folder, int destParent,
                const QByteArray &destName, const QString &relative, QSet<QString> *copied, QString *error)
{
    const bool done = folder ? fillFolder(srcParent, name, path, destParent, destName, relative, copied, error)
                             : fillFile(srcParent, name, path, destParent, destName, error);
    if (done)
        copied->insert(relative);
    return done;
}

// Removes what a copy carried; entries that appeared since stay, and so do
// the folders holding them. True when everything went.
bool removeCopied(int parentFd, const QByteArray &name, const QString &relative, const QSet<QString> &copied)
{
    if (!copied.contains(relative))
        return false;
    struct stat info;
    if (fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return unlinkat(parentFd, name.constData(), 0) == 0;
    bool all = true;
    {
        const ScopedFd folder(openat(parentFd, name.constData(), kFolderFlags));
        QList<QByteArray> children;
        if (folder.fd < 0 || !listChildren(folder.fd, &children))
            return false;
        for (const QByteArray &child : children)
            all = removeCopied(folder.fd, child, relative + QLatin1Char('/') + QFile::decodeName(child), copied)
                  && all;
    }
    return all && unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0;
}

bool parseSource(const QString &raw, Source *source, QString *error)
{
    if (!QDir::isAbsolutePath(raw))
        return failWith(error, QStringLiteral("%1 is not an absolute path").arg(raw));
    if (raw.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return failWith(error, QStringLiteral("%1 climbs with \"..\"").arg(raw));
    source->path = QDir::cleanPath(raw);
    if (source->path == QStringLiteral("/"))
        return failWith(error, QStringLiteral("the root folder cannot be carried"));
    const int slash = source->path.lastIndexOf(QLatin1Char('/'));
    source->parent = slash == 0 ? QStringLiteral("/") : source->path.left(slash);
    source->name = QFile::encodeName(source->path.mid(slash + 1));
    return true;
}

// A destination inside the source would receive itself.
bool holdsDestination(const Source &source, const QString &destCanonical, QString *error)
{
    const QString parent = QFileInfo(source.parent).canonicalFilePath();
    const QString canonical = pathJoin(parent, QFile::decodeName(source.name));
    if (parent.isEmpty() || (destCanonical != canonical && !destCanonical.startsWith(canonical + QLatin1Char('/'))))
        return false;
    failWith(error, QStringLiteral("%1 cannot be put into itself").arg(source.path));
    return true;
}

// The source is there, and is a file or a folder holding only those.
bool checkSource(Source *source, QString *error)
{
    const ScopedFd parent(::open(QFile::encodeName(source->parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    if (parent.fd < 0 || fstatat(parent.fd, source->name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return failErrno(error, source->path);
    if (!checkEntry(parent.fd, source->name, source->path, error))
        return false;
    source->folder = S_ISDIR(info.st_mode);
    return true;
}

// Copies the source under a free name; a copy that fails is removed again.
// Copied entries are recorded in copied.
ShellFileStatus copyToFreeName(int parentFd, const Source &source, int destFd, const QString &destDir,
                               QSet<QString> *copied, QByteArray *taken, QString *error)
{
    if (!reserveTarget(destFd, destDir, source, taken, error))
        return ShellFileStatus::Failed;
    if (fillTarget(parentFd, source.name, source.path, source.folder, destFd, *taken, QString(), copied, error))
        return ShellFileStatus::Done;
    removePath(pathJoin(destDir, QFile::decodeName(*taken)));
    return ShellFileStatus::Failed;
}

ShellFileStatus copyOne(const Source &source, int destFd, const QString &destDir, QString *error, QString *target)
{
    const ScopedFd parent(::open(QFile::encodeName(source.parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0) {
        failErrno(error, source.path);
        return ShellFileStatus::Failed;
    }
    QSet<QString> copied;
    QByteArray taken;
    const ShellFileStatus status = copyToFreeName(parent.fd, source, destFd, destDir, &copied, &taken, error);
    *target = pathJoin(destDir, QFile::decodeName(taken));
    return status;
}

// Across file systems: copy in full, and only then remove the source, so a
// failure half-way leaves the source as it was.
ShellFileStatus moveByCopy(int parentFd, const Source &source, int destFd, const QString &destDir,
                           QString *error, QString *target)
{
    QSet<QString> copied;
    QByteArray taken;
    const ShellFileStatus copiedStatus = copyToFreeName(parentFd, source, destFd, destDir, &copied, &taken, error);
    if (copiedStatus != ShellFileStatus::Done)
        return copiedStatus;
    *target = pathJoin(destDir, QFile::decodeName(taken));
    if (removeCopied(parentFd, source.name, QString(), copied))
        return ShellFileStatus::Done;
    failWith(error, QStringLiteral("%1 was copied to %2 but could not be removed entirely; both are kept")
                        .arg(source.path, pathJoin(destDir, QFile::decodeName(taken))));
    return ShellFileStatus::SourceKept;
}

// A rename never replaces an existing name (RENAME_NOREPLACE); a file system
// that cannot rename there, or lacks that flag, gets a copy instead.
ShellFileStatus moveOne(const Source &source, int destFd, const QString &destDir, const QString &destCanonical,
                        QString *error, QString *target)
{
    *target = source.path;
    if (QFileInfo(source.parent).canonicalFilePath() == destCanonical
        && source.wanted == QFile::decodeName(source.name))
        return ShellFileStatus::Done;
    const ScopedFd parent(::open(QFile::encodeName(source.parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0) {
        failErrno(error, source.path);
        return ShellFileStatus::Failed;
    }
    const QString &name = source.wanted;
    for (int attempt = 0; attempt < source.tries; ++attempt) {
        const QByteArray candidate = QFile::encodeName(freeName(name, attempt, source.folder));
        if (renameat2(parent.fd, source.name.constData(), destFd, candidate.constData(), RENAME_NOREPLACE) == 0) {
            *target = pathJoin(destDir, QFile::decodeName(candidate));
            return ShellFileStatus::Done;
        }
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS)
            return moveByCopy(parent.fd, source, destFd, destDir, error, target);
        if (errno != EEXIST) {
            failErrno(error, source.path);
            return ShellFileStatus::Failed;
        }
    }
    failWith(error, QStringLiteral("no free name for %1 in %2").arg(name, destDir));
    return ShellFileStatus::Failed;
}

} // namespace

ShellFileStatus shellFileOperation(ShellFileOp op, const QStringList &sources, const QString &destDir,
                                   QString *error, QStringList *targets, const QStringList &names)
{
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    if (targets) {
        targets->clear();
        for (int i = 0; i < sources.size(); ++i)
            targets->append(QString());
    }
    if (sources.isEmpty())
        return ShellFileStatus::Done;
    const ScopedFd dest(QDir::isAbsolutePath(destDir)
                            ? ::open(QFile::encodeName(destDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : -1);
    if (dest.fd < 0) {
        failWith(error, QStringLiteral("%1 is not an existing folder").arg(destDir));
        return ShellFileStatus::BadDestination;
    }
    const QString destCanonical = QFileInfo(destDir).canonicalFilePath();

    // The list as a whole is checked before anything is touched.
    std::vector<Source> parsed;
    if (!names.isEmpty() && (names.size() != sources.size() || names.contains(QString()))) {
        failWith(error, QStringLiteral("not one name for each source"));
        return ShellFileStatus::BadSource;
    }
    for (const QString &raw : sources) {
        Source source;
        if (!parseSource(raw, &source, error))
            return ShellFileStatus::BadSource;
        source.wanted = names.isEmpty() ? QFile::decodeName(source.name) : names.at(int(parsed.size()));
        source.tries = names.isEmpty() ? kMaxNameTries : 1;
        if (source.wanted.contains(QLatin1Char('/')) || source.wanted == QLatin1String(".")
            || source.wanted == QLatin1String("..")) {
            failWith(error, QStringLiteral("%1 is no name for %2").arg(source.wanted, raw));
            return ShellFileStatus::BadSource;
        }
        if (holdsDestination(source, destCanonical, error))
            return ShellFileStatus::BadDestination;
        parsed.push_back(source);
    }
    // One item that cannot be carried stays as it was; the others go on.
    ShellFileStatus first = ShellFileStatus::Done;
    QStringList failures;
    for (size_t i = 0; i < parsed.size(); ++i) {
        Source &source = parsed[i];
        QString failure;
        QString target;
        ShellFileStatus status = ShellFileStatus::BadSource;
        if (checkSource(&source, &failure)) {
            status = op == ShellFileOp::Copy ? copyOne(source, dest.fd, destDir, &failure, &target)
                                             : moveOne(source, dest.fd, destDir, destCanonical, &failure, &target);
        }
        if (status == ShellFileStatus::Done) {
            if (targets)
                (*targets)[int(i)] = target;
            continue;
        }
        if (first == ShellFileStatus::Done)
            first = status;
        failures << failure;
    }
    *error = failures.join(QStringLiteral("; "));
    return first;
}
