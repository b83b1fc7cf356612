#include "platform/shell-file-operation.h"

#include "platform/folder-entries.h"
#include "platform/hidden-copies.h"
#include "platform/owned-fd.h"
#include "platform/path-text.h"
#include "platform/rename-no-replace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using platform::OwnedFd;
using platform::pathJoin;

namespace {

constexpr int kMaxNameTries = 10000;
constexpr size_t kCopyBlock = 1 << 16;
constexpr int kFolderFlags = platform::kFolderBelowFlags;

struct Source {
    QString path;     // absolute, cleaned
    QString parent;   // the folder holding it
    QByteArray name;  // its name in that folder
    bool folder = false;
    QString wanted;   // its name in the destination
    int tries = kMaxNameTries; // 1: that name or none
};

// One item's copy on its way down its folders: what it has copied whole
// (paths relative to the item), and whether it is to stop.
struct CopyRun {
    const std::atomic<bool> *cancel = nullptr;
    QSet<QString> copied;

    bool cancelled() const { return cancel && cancel->load(); }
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

bool failCancelled(QString *error, const QString &path)
{
    return failWith(error, QStringLiteral("the copy of %1 was cancelled").arg(path));
}

QString copyOf(const QString &path)
{
    return QStringLiteral("the copy of %1").arg(path);
}

QString childPath(const QString &path, const QByteArray &child)
{
    return pathJoin(path, QFile::decodeName(child));
}

// True when name below parentFd is a regular file, or a folder holding only
// those and such folders (hidden copies aside). Nothing is followed.
bool checkEntry(int parentFd, const QByteArray &name, const QString &path, QString *error)
{
    struct stat info;
    if (fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return failErrno(error, path);
    if (S_ISREG(info.st_mode))
        return true;
    if (!S_ISDIR(info.st_mode))
        return failSpecial(error, path);
    const OwnedFd folder(openat(parentFd, name.constData(), kFolderFlags));
    QList<QByteArray> children;
    if (!folder.valid() || !platform::listFolder(folder.get(), &children))
        return failErrno(error, path);
    for (const QByteArray &child : children) {
        if (!platform::isHiddenCopyName(child) && !checkEntry(folder.get(), child, childPath(path, child), error))
            return false;
    }
    return true;
}

// Copies in to out block by block, and stops before the next block once
// cancelled; copied counts the bytes written.
bool copyData(int in, int out, const QString &path, const CopyRun &run, qint64 *copied, QString *error)
{
    std::vector<char> buffer(kCopyBlock);
    for (;;) {
        if (run.cancelled())
            return failCancelled(error, path);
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
                return failErrno(error, copyOf(path));
            done += put;
        }
        *copied += got;
    }
}

// Permission bits and times of the source onto the finished target.
void copyAttributes(int out, const struct stat &info, mode_t extraBits)
{
    fchmod(out, (info.st_mode & 0777) | extraBits);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(out, times);
}

bool writeEntry(int srcParent, const QByteArray &name, const QString &path, bool folder, int destParent,
                const QByteArray &destName, const QString &relative, CopyRun *run, QString *error);

// Makes destName below destParent a copy of the file, whole and flushed.
// O_NONBLOCK keeps a pipe swapped in for the file from stalling the open.
bool writeFile(int srcParent, const QByteArray &name, const QString &path, int destParent,
               const QByteArray &destName, const CopyRun &run, QString *error)
{
    const OwnedFd in(openat(srcParent, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!in.valid() || fstat(in.get(), &info) != 0)
        return failErrno(error, path);
    if (!S_ISREG(info.st_mode))
        return failSpecial(error, path);
    OwnedFd out(openat(destParent, destName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return failErrno(error, copyOf(path));
    qint64 copied = 0;
    if (!copyData(in.get(), out.get(), path, run, &copied, error))
        return false;
    copyAttributes(out.get(), info, 0);
    struct stat written;
    if (fsync(out.get()) != 0 || fstat(out.get(), &written) != 0)
        return failErrno(error, copyOf(path));
    if (written.st_size != copied)
        return failWith(error, QStringLiteral("%1 is not whole").arg(copyOf(path)));
    return out.close() == 0 || failErrno(error, copyOf(path));
}

// Makes destName below destParent a copy of the folder with all it holds.
// The owner keeps full rights on copied folders so the copy can always be
// changed or removed.
bool writeFolder(int srcParent, const QByteArray &name, const QString &path, int destParent,
                 const QByteArray &destName, const QString &relative, CopyRun *run, QString *error)
{
    const OwnedFd in(openat(srcParent, name.constData(), kFolderFlags));
    struct stat info;
    QList<QByteArray> children;
    if (!in.valid() || fstat(in.get(), &info) != 0 || !platform::listFolder(in.get(), &children))
        return failErrno(error, path);
    if (mkdirat(destParent, destName.constData(), 0700) != 0)
        return failErrno(error, copyOf(path));
    const OwnedFd out(openat(destParent, destName.constData(), kFolderFlags));
    if (!out.valid())
        return failErrno(error, copyOf(path));
    for (const QByteArray &child : children) {
        if (platform::isHiddenCopyName(child))
            continue;
        const QString childSource = childPath(path, child);
        struct stat childInfo;
        if (fstatat(in.get(), child.constData(), &childInfo, AT_SYMLINK_NOFOLLOW) != 0)
            return failErrno(error, childSource);
        const bool childFolder = S_ISDIR(childInfo.st_mode);
        if (!childFolder && !S_ISREG(childInfo.st_mode))
            return failSpecial(error, childSource);
        if (!writeEntry(in.get(), child, childSource, childFolder, out.get(), child,
                        relative + QLatin1Char('/') + QFile::decodeName(child), run, error))
            return false;
    }
    copyAttributes(out.get(), info, 0700);
    return fsync(out.get()) == 0 || failErrno(error, copyOf(path));
}

// Writes the entry as destName and records its relative path once it is whole.
bool writeEntry(int srcParent, const QByteArray &name, const QString &path, bool folder, int destParent,
                const QByteArray &destName, const QString &relative, CopyRun *run, QString *error)
{
    const bool done = folder ? writeFolder(srcParent, name, path, destParent, destName, relative, run, error)
                             : writeFile(srcParent, name, path, destParent, destName, *run, error);
    if (done)
        run->copied.insert(relative);
    return done;
}

bool failNoFreeName(QString *error, const Source &source, const QString &destDir)
{
    return failWith(error, QStringLiteral("no free name for %1 in %2").arg(source.wanted, destDir));
}

// An exact name that is taken already fails the item before anything is copied.
bool exactNameFree(int destFd, const QString &destDir, const Source &source, QString *error)
{
    struct stat existing;
    if (source.tries > 1
        || fstatat(destFd, QFile::encodeName(source.wanted).constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    return failNoFreeName(error, source, destDir);
}

// Puts the hidden copy under the source's first free name (or its exact
// one); what appeared at a name meanwhile stays.
bool place(int destFd, const QString &destDir, const Source &source, platform::HiddenCopy *hidden,
           QByteArray *taken, QString *error)
{
    for (int attempt = 0; attempt < source.tries; ++attempt) {
        const QByteArray candidate = QFile::encodeName(platform::numberedName(source.wanted, attempt, source.folder));
        if (candidate.isEmpty())
            break;
        const int code = platform::renameNoReplace(destFd, hidden->name().constData(), destFd, candidate.constData());
        if (code == 0) {
            hidden->placed();
            *taken = candidate;
            return true;
        }
        if (code != EEXIST)
            return failErrno(error, pathJoin(destDir, QFile::decodeName(candidate)), code);
    }
    return failNoFreeName(error, source, destDir);
}

// Writes the source as a hidden copy in the destination and places it once
// whole; the hidden copy goes where that fails or is cancelled.
ShellFileStatus copyAndPlace(int parentFd, const Source &source, int destFd, const QString &destDir, CopyRun *run,
                             QByteArray *taken, QString *error)
{
    if (!exactNameFree(destFd, destDir, source, error))
        return ShellFileStatus::Failed;
    platform::HiddenCopy hidden(destFd, source.wanted);
    if (!writeEntry(parentFd, source.name, source.path, source.folder, destFd, hidden.name(), QString(), run, error))
        return run->cancelled() ? ShellFileStatus::Cancelled : ShellFileStatus::Failed;
    if (run->cancelled()) {
        failCancelled(error, source.path);
        return ShellFileStatus::Cancelled;
    }
    return place(destFd, destDir, source, &hidden, taken, error) ? ShellFileStatus::Done : ShellFileStatus::Failed;
}

// Removes what a copy carried, and hidden copies left there; entries that
// appeared since stay, and so do the folders holding them. True when
// everything went.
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
        const OwnedFd folder(openat(parentFd, name.constData(), kFolderFlags));
        QList<QByteArray> children;
        if (!folder.valid() || !platform::listFolder(folder.get(), &children))
            return false;
        for (const QByteArray &child : children) {
            const bool gone = platform::isHiddenCopyName(child)
                                  ? platform::removeLeftover(folder.get(), child)
                                  : removeCopied(folder.get(), child,
                                                 relative + QLatin1Char('/') + QFile::decodeName(child), copied);
            all = gone && all;
        }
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

// The source is there, no hidden copy, and is a file or a folder holding only those.
bool checkSource(Source *source, QString *error)
{
    if (platform::isHiddenCopyName(source->name))
        return failWith(error, QStringLiteral("%1 is a hidden copy, no item").arg(source->path));
    const OwnedFd parent(::open(QFile::encodeName(source->parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    if (!parent.valid() || fstatat(parent.get(), source->name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return failErrno(error, source->path);
    if (!checkEntry(parent.get(), source->name, source->path, error))
        return false;
    source->folder = S_ISDIR(info.st_mode);
    return true;
}

ShellFileStatus copyOne(const Source &source, int destFd, const QString &destDir, CopyRun *run, QString *error,
                        QString *target)
{
    const OwnedFd parent(::open(QFile::encodeName(source.parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) {
        failErrno(error, source.path);
        return ShellFileStatus::Failed;
    }
    QByteArray taken;
    const ShellFileStatus status = copyAndPlace(parent.get(), source, destFd, destDir, run, &taken, error);
    if (status == ShellFileStatus::Done)
        *target = pathJoin(destDir, QFile::decodeName(taken));
    return status;
}

// Across file systems: copy in full, and only once the copy is placed
// remove the source, so a failure or cancel half-way leaves the source as
// it was.
ShellFileStatus moveByCopy(int parentFd, const Source &source, int destFd, const QString &destDir, CopyRun *run,
                           QString *error, QString *target)
{
    QByteArray taken;
    const ShellFileStatus copiedStatus = copyAndPlace(parentFd, source, destFd, destDir, run, &taken, error);
    if (copiedStatus != ShellFileStatus::Done)
        return copiedStatus;
    *target = pathJoin(destDir, QFile::decodeName(taken));
    if (removeCopied(parentFd, source.name, QString(), run->copied))
        return ShellFileStatus::Done;
    failWith(error, QStringLiteral("%1 was copied to %2 but could not be removed entirely; both are kept")
                        .arg(source.path, pathJoin(destDir, QFile::decodeName(taken))));
    return ShellFileStatus::SourceKept;
}

// A rename never replaces an existing name (RENAME_NOREPLACE); a file system
// that cannot rename there, or lacks that flag, gets a copy instead.
ShellFileStatus moveOne(const Source &source, int destFd, const QString &destDir, const QString &destCanonical,
                        CopyRun *run, QString *error, QString *target)
{
    *target = source.path;
    if (QFileInfo(source.parent).canonicalFilePath() == destCanonical
        && source.wanted == QFile::decodeName(source.name))
        return ShellFileStatus::Done;
    const OwnedFd parent(::open(QFile::encodeName(source.parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) {
        failErrno(error, source.path);
        return ShellFileStatus::Failed;
    }
    for (int attempt = 0; attempt < source.tries; ++attempt) {
        const QByteArray candidate = QFile::encodeName(platform::numberedName(source.wanted, attempt, source.folder));
        if (candidate.isEmpty())
            break;
        if (renameat2(parent.get(), source.name.constData(), destFd, candidate.constData(), RENAME_NOREPLACE) == 0) {
            *target = pathJoin(destDir, QFile::decodeName(candidate));
            return ShellFileStatus::Done;
        }
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS) {
            target->clear();
            return moveByCopy(parent.get(), source, destFd, destDir, run, error, target);
        }
        if (errno != EEXIST) {
            failErrno(error, source.path);
            return ShellFileStatus::Failed;
        }
    }
    failNoFreeName(error, source, destDir);
    return ShellFileStatus::Failed;
}

} // namespace

ShellFileStatus shellFileOperation(ShellFileOp op, const QStringList &sources, const QString &destDir,
                                   QString *error, QStringList *targets, const QStringList &names,
                                   const std::atomic<bool> *cancel)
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
    const OwnedFd dest(QDir::isAbsolutePath(destDir)
                           ? ::open(QFile::encodeName(destDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                           : -1);
    if (!dest.valid()) {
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
        CopyRun run;
        run.cancel = cancel;
        QString failure;
        QString target;
        ShellFileStatus status = ShellFileStatus::BadSource;
        if (run.cancelled()) {
            status = ShellFileStatus::Cancelled;
            failCancelled(&failure, source.path);
        } else if (checkSource(&source, &failure)) {
            status = op == ShellFileOp::Copy
                         ? copyOne(source, dest.get(), destDir, &run, &failure, &target)
                         : moveOne(source, dest.get(), destDir, destCanonical, &run, &failure, &target);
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
