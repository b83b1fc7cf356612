#include "file/ctranapigather/partial-file-placer.h"

#include "api/requests/partial-file-name.h"
#include "platform/plain-file.h"
#include "utils/paths.h"
#include "utils/utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kCopyBuffer = 1 << 20;

// The name an older file is moved aside to: "%1(%2).%3", the name up to its
// last ".", the time and the suffix. A long name gives way, its suffix last,
// so that the stamp still fits the file system.
QString asideName(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd hh_mm_ss"));
    const int room = kMaxNameBytes - stamp.size() - 3;
    const QString suffix = cutToFit(dot < 0 ? QString() : name.mid(dot + 1), room, room, Keep::Start);
    const QString base = cutToFit(dot < 0 ? name : name.left(dot), room - suffix.toUtf8().size(), room, Keep::Start);
    // One substitution for all three, so a "%1" in the name stays as it is.
    return QStringLiteral("%1(%2).%3").arg(base, stamp, suffix);
}

bool writeAll(int fd, const char *data, ssize_t length)
{
    while (length > 0) {
        const ssize_t wrote = ::write(fd, data, size_t(length));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        length -= wrote;
    }
    return true;
}

} // namespace

// One copy across file systems, shared by the placer and its thread: either
// may be gone first.
struct PartialFilePlacer::Copy {
    QByteArray source;
    QByteArray hidden; // the name beside the target
    int folder = -1;   // the target's folder, the copy's own descriptor
    qint64 size = 0;
    std::atomic<bool> cancelled{false};
    bool whole = false;     // written by the thread, read once it has finished
    bool committed = false; // on the placer's thread only
    bool settled = false;   // taken in place or removed; on the placer's thread only

    // What was not put in place goes, once: a later copy may take its name.
    void settle()
    {
        if (settled)
            return;
        settled = true;
        if (!committed)
            ::unlinkat(folder, hidden.constData(), 0);
    }

    ~Copy()
    {
        if (folder >= 0)
            ::close(folder);
    }

    // On the copy's thread: the whole file at the hidden name, flushed, or false.
    bool run() const
    {
        const int from = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
        if (from < 0)
            return false;
        const int to = ::openat(folder, hidden.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (to < 0) {
            ::close(from);
            return false;
        }
        std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
        bool ok = true;
        while (ok && !cancelled.load()) {
            const ssize_t got = ::read(from, buffer.get(), kCopyBuffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            ok = writeAll(to, buffer.get(), got);
        }
        struct stat written;
        ok = ok && !cancelled.load() && ::fsync(to) == 0 && ::fstat(to, &written) == 0 && written.st_size == size;
        ::close(from);
        return ::close(to) == 0 && ok;
    }
};

PartialFilePlacer::PartialFilePlacer(QObject *parent) : QObject(parent) {}

PartialFilePlacer::~PartialFilePlacer()
{
    cancel();
    if (m_folder >= 0)
        ::close(m_folder);
}

QString PartialFilePlacer::movedAside() const
{
    return m_moved_aside;
}

void PartialFilePlacer::cancel()
{
    if (m_copy)
        m_copy->cancelled = true;
    m_copy.reset();
}

PartialFilePlacer::Outcome PartialFilePlacer::place(const QString &partial, qint64 size, const QString &root,
                                                    const QString &targetDir, const QString &targetName)
{
    m_partial = partial;
    m_target_dir = targetDir;
    m_target_name = targetName;
    m_moved_aside.clear();
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = root.isEmpty() ? ::open(QFile::encodeName(targetDir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                              : platform::openFolderBelow(root, targetDir);
    if (m_folder < 0) {
        qWarning("%s(%d): no folder to place the file in%s: %s", __FILE_NAME__, __LINE__,
                 errno == ELOOP ? " (a folder on the way is a link)" : "", qUtf8Printable(targetDir));
        return Outcome::Failed;
    }
    struct stat source;
    struct stat folder;
    const QByteArray from = QFile::encodeName(partial);
    if (::stat(from.constData(), &source) != 0 || ::fstat(m_folder, &folder) != 0)
        return Outcome::Failed;
    if (source.st_dev == folder.st_dev)
        return commit(AT_FDCWD, from) ? Outcome::Placed : Outcome::Failed;

    auto copy = std::make_shared<Copy>();
    copy->source = from;
    copy->hidden = QFile::encodeName(QLatin1Char('.') + partialFileName(targetName));
    copy->folder = ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0);
    copy->size = size;
    if (copy->folder < 0)
        return Outcome::Failed;
    m_copy = copy;
    QThread *thread = QThread::create([copy] { copy->whole = copy->run(); });
    connect(thread, &QThread::finished, this, &PartialFilePlacer::copied);
    // After copied(), and where no placer was left to settle it.
    connect(thread, &QThread::finished, thread, [copy, thread] {
        copy->settle();
        thread->deleteLater();
    });
    thread->start();
    return Outcome::Pending;
}

void PartialFilePlacer::copied()
{
    const std::shared_ptr<Copy> copy = m_copy;
    if (!copy || copy->cancelled)
        return;
    m_copy.reset();
    if (!copy->whole) {
        qWarning("%s(%d): the file could not be copied whole to %s", __FILE_NAME__, __LINE__,
                 qUtf8Printable(m_target_dir));
        copy->settle();
        emit finished(false);
        return;
    }
    copy->committed = commit(copy->folder, copy->hidden);
    copy->settle();
    if (copy->committed)
        QFile::remove(m_partial);
    // Whoever hears of the end finds nothing half written beside the target.
    emit finished(copy->committed);
}

bool PartialFilePlacer::commit(int fromFolder, const QByteArray &from)
{
    const QByteArray target = QFile::encodeName(m_target_name);
    struct stat existing;
    if (::fstatat(m_folder, target.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        const QString aside
            = QFileInfo(uniqueLocalPath(m_target_dir + QLatin1Char('/') + asideName(m_target_name), true)).fileName();
        if (::renameat(m_folder, target.constData(), m_folder, QFile::encodeName(aside).constData()) != 0) {
            qWarning("%s(%d): failed to move %s aside", __FILE_NAME__, __LINE__, qUtf8Printable(m_target_name));
            return false;
        }
        m_moved_aside = m_target_dir + QLatin1Char('/') + aside;
    }
    if (::renameat(fromFolder, from.constData(), m_folder, target.constData()) != 0) {
        qWarning("%s(%d): failed to move the file onto %s", __FILE_NAME__, __LINE__, qUtf8Printable(m_target_name));
        if (!m_moved_aside.isEmpty()
            && ::renameat(m_folder, QFile::encodeName(QFileInfo(m_moved_aside).fileName()).constData(), m_folder,
                          target.constData())
                   == 0)
            m_moved_aside.clear();
        return false;
    }
    return true;
}
