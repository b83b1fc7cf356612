#include "file/ctranapigather/partial-file-placer.h"

#include "platform/hidden-copies.h"
#include "platform/plain-file.h"
#include "platform/rename-no-replace.h"
#include "utils/paths.h"
#include "utils/utils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const int kCopyBuffer = 1 << 20;
const int kAsideTries = 3;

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

// One read of the partial file, and its copy across mounts where hidden is
// given, shared by the placer and its thread: either may be gone first.
struct PartialFilePlacer::Job {
    QByteArray source;
    std::unique_ptr<platform::HiddenCopy> hidden; // the copy beside the target; none: only read
    int folder = -1; // the target's folder, the job's own descriptor
    qint64 size = 0;
    std::atomic<bool> cancelled{false};
    bool whole = false; // written by the thread, read once it has finished
    QString digest;     // likewise
    bool committed = false; // on the placer's thread only
    bool settled = false;   // likewise

    // What was not put in place goes, once.
    void settle()
    {
        if (settled || !hidden)
            return;
        settled = true;
        if (committed)
            hidden->placed();
        hidden.reset();
    }

    ~Job()
    {
        hidden.reset();
        if (folder >= 0)
            ::close(folder);
    }

    // On the job's thread: the digest of the whole file and, where copying,
    // the whole file at the hidden name, flushed; false where either fails.
    bool run()
    {
        const int from = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
        if (from < 0)
            return false;
        int to = -1;
        if (hidden) {
            platform::removeLeftovers(folder);
            to = ::openat(folder, hidden->name().constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
            if (to < 0) {
                ::close(from);
                return false;
            }
        }
        QCryptographicHash hash(QCryptographicHash::Sha1);
        std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
        qint64 total = 0;
        bool ok = true;
        while (ok && !cancelled.load()) {
            const ssize_t got = ::read(from, buffer.get(), kCopyBuffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            hash.addData(buffer.get(), int(got));
            total += got;
            ok = to < 0 || writeAll(to, buffer.get(), got);
        }
        ::close(from);
        ok = ok && !cancelled.load() && total == size;
        if (to >= 0) {
            struct stat written;
            ok = ok && ::fsync(to) == 0 && ::fstat(to, &written) == 0 && written.st_size == size;
            ok = ::close(to) == 0 && ok;
        }
        if (ok)
            digest = QString::fromLatin1(hash.result().toHex());
        return ok;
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

QString PartialFilePlacer::digest() const
{
    return m_digest;
}

void PartialFilePlacer::cancel()
{
    if (m_job)
        m_job->cancelled = true;
    m_job.reset();
}

QHash<QThread *, std::shared_ptr<PartialFilePlacer::Job>> &PartialFilePlacer::runningJobs()
{
    static QHash<QThread *, std::shared_ptr<Job>> running;
    return running;
}

void PartialFilePlacer::endAll()
{
    const QHash<QThread *, std::shared_ptr<Job>> running = std::exchange(runningJobs(), {});
    for (auto it = running.cbegin(); it != running.cend(); ++it) {
        it.value()->cancelled = true;
        it.key()->wait();
        it.value()->settle();
    }
}

PartialFilePlacer::Outcome PartialFilePlacer::place(const QString &partial, qint64 size, const QString &root,
                                                    const QString &targetDir, const QString &targetName)
{
    cancel();
    m_partial = partial;
    m_size = size;
    m_target_dir = targetDir;
    m_target_name = targetName;
    m_moved_aside.clear();
    m_digest.clear();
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
    if (source.st_dev != folder.st_dev)
        return startJob(true);
    // Whole-second times: the content is read before the file is placed.
    if (source.st_mtim.tv_nsec == 0)
        return startJob(false);
    const int error = commit(AT_FDCWD, from);
    // A bind mount below the cache folder: the same file system, another mount.
    if (error == EXDEV)
        return startJob(true);
    return error == 0 ? Outcome::Placed : Outcome::Failed;
}

PartialFilePlacer::Outcome PartialFilePlacer::startJob(bool copy)
{
    auto job = std::make_shared<Job>();
    job->source = QFile::encodeName(m_partial);
    job->size = m_size;
    job->folder = ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0);
    if (job->folder < 0)
        return Outcome::Failed;
    if (copy)
        job->hidden = std::make_unique<platform::HiddenCopy>(job->folder, m_target_name);
    m_job = job;
    QThread *thread = QThread::create([job] { job->whole = job->run(); });
    runningJobs().insert(thread, job);
    connect(thread, &QThread::finished, this, &PartialFilePlacer::jobDone);
    // After jobDone(), and where no placer was left to settle it.
    connect(thread, &QThread::finished, thread, [job, thread] {
        runningJobs().remove(thread);
        job->settle();
        thread->deleteLater();
    });
    thread->start();
    return Outcome::Pending;
}

void PartialFilePlacer::jobDone()
{
    const std::shared_ptr<Job> job = m_job;
    if (!job || job->cancelled)
        return;
    m_job.reset();
    if (!job->whole) {
        qWarning("%s(%d): the file could not be %s whole to %s", __FILE_NAME__, __LINE__,
                 job->hidden ? "copied" : "read", qUtf8Printable(m_target_dir));
        job->settle();
        emit finished(false);
        return;
    }
    m_digest = job->digest;
    if (!job->hidden) {
        const int error = commit(AT_FDCWD, job->source);
        if (error == EXDEV && startJob(true) == Outcome::Pending)
            return;
        emit finished(error == 0);
        return;
    }
    job->committed = commit(job->folder, job->hidden->name()) == 0;
    job->settle();
    if (job->committed)
        QFile::remove(m_partial);
    // Whoever hears of the end finds nothing half written beside the target.
    emit finished(job->committed);
}

bool PartialFilePlacer::moveTargetAside(const QByteArray &target)
{
    for (int tries = 0; tries < kAsideTries; ++tries) {
        const QString aside
            = QFileInfo(uniqueLocalPath(m_target_dir + QLatin1Char('/') + asideName(m_target_name), true)).fileName();
        const int error =
            platform::renameNoReplace(m_folder, target.constData(), m_folder, QFile::encodeName(aside).constData());
        if (error == 0) {
            m_moved_aside = m_target_dir + QLatin1Char('/') + aside;
            return true;
        }
        if (error == ENOENT)
            return true; // gone meanwhile: nothing to keep
        if (error != EEXIST)
            break;
    }
    qWarning("%s(%d): failed to move %s aside", __FILE_NAME__, __LINE__, qUtf8Printable(m_target_name));
    return false;
}

int PartialFilePlacer::commit(int fromFolder, const QByteArray &from)
{
    const QByteArray target = QFile::encodeName(m_target_name);
    // At most one file is moved aside: one that appears at the target after
    // that stays where it is, and this file is not placed.
    int error = platform::renameNoReplace(fromFolder, from.constData(), m_folder, target.constData());
    if (error == EEXIST) {
        if (!moveTargetAside(target))
            return EEXIST;
        error = platform::renameNoReplace(fromFolder, from.constData(), m_folder, target.constData());
    }
    if (error == 0)
        return 0;
    if (error != EXDEV)
        qWarning("%s(%d): failed to move the file onto %s: %s", __FILE_NAME__, __LINE__,
                 qUtf8Printable(m_target_name), std::strerror(error));
    if (!m_moved_aside.isEmpty()
        && platform::renameNoReplace(m_folder, QFile::encodeName(QFileInfo(m_moved_aside).fileName()).constData(),
                                     m_folder, target.constData())
               == 0)
        m_moved_aside.clear();
    return error;
}
