#include "file/tran-task.h"

#include "appprogram.h"
#include "file/stamp-store.h"
#include "platform/filetimes.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSystemTrayIcon>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kMessageMs = 10000;

void showInTray(const QString &title, const QString &text, int icon, int ms)
{
    APPProgram::instance()->showTrayMessage(title, text, QSystemTrayIcon::MessageIcon(icon), ms);
}

// A condition that goes by itself: a running program's file, a full disk,
// a lack of descriptors or memory.
bool isPassing(int error)
{
    switch (error) {
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
    case EINTR:
    case ENOSPC:
    case EDQUOT:
    case ENOMEM:
    case ENFILE:
    case EMFILE:
        return true;
    default:
        return false;
    }
}

TranTask::MessageSink &messageSink()
{
    static TranTask::MessageSink sink = showInTray;
    return sink;
}

} // namespace

void unixTimeToFileTime(qint64 seconds, FileTime *out)
{
    const quint64 intervals = quint64(seconds * 10000000 + 116444736000000000LL);
    out->low = quint32(intervals & 0xFFFFFFFFu);
    out->high = quint32(intervals >> 32);
}

TranTask::TranTask()
{
    m_create_time = QDateTime::currentSecsSinceEpoch();
}

void TranTask::init(const QString &repoId, const QString &repoPath, const QString &localPath)
{
    m_repo_id = repoId;
    m_repo_path = repoPath;
    m_local_path = localPath;
    onChanged();
}

void TranTask::setState(int state)
{
    if (state != m_task_state) {
        m_task_state = state;
        if (state == DOWNLOAD_DONE || state == UPLOAD_DONE) {
            m_done_print = FileFingerprint::of(m_local_path);
            m_written_since_done = false;
        }
        if (state != TASK_NONE && state != DOWNLOAD_WAITING && state != UPLOAD_WAITING)
            notify();
    }
    touch();
}

void TranTask::setLevel(int level)
{
    m_task_level = level;
    touch();
}

void TranTask::touch()
{
    m_change_time = QDateTime::currentSecsSinceEpoch();
}

bool TranTask::isStopped() const
{
    return !isRunning();
}

bool TranTask::isWaiting() const
{
    return m_task_state == DOWNLOAD_WAITING || m_task_state == UPLOAD_WAITING;
}

bool TranTask::isRunning() const
{
    return m_task_state == DOWNLOADING || m_task_state == UPLOADING;
}

void TranTask::transProgress(qint64 sendbytes, qint64 totalbytes)
{
    m_sendbytes = sendbytes;
    m_totalbytes = totalbytes;
}

void TranTask::onChanged() {}

void TranTask::discard()
{
    stop();
}

bool TranTask::finalize()
{
    stop();
    // Saved again since its bytes were moved: it keeps its own write time, so
    // that it shows as changed against the version it came from, never as
    // synchronised.
    m_changed_since_done = m_written_since_done || FileFingerprint::of(m_local_path) != m_done_print;
    if (m_changed_since_done)
        qDebug("%s(%d): the file changed after its transfer: its write time stays", __FILE_NAME__, __LINE__);
    const qint64 written = m_changed_since_done ? kKeepFileTime : m_mtime;
    const int stamped = setFileTimes(m_local_path, m_mtime, written, written);
    if (stamped == -1 && ++m_stamp_tries < kStampTries)
        return false;
    if (stamped < 0)
        qWarning("%s(%d): the times of a transferred file could not be set", __FILE_NAME__, __LINE__);
    recordStamp();
    m_finished = true;
    return true;
}

void TranTask::followedServerName(const QString &repoPath, const QString &localPath)
{
    if (localPath.isEmpty()) {
        keepFromStamp();
    } else {
        m_repo_path = repoPath;
        m_local_path = localPath;
    }
    m_server_name.clear();
    m_following_name = false;
    touch();
}

void TranTask::recordStamp()
{
    StampStore *stamps = StampStore::instance();
    if (m_done_print.inode < 0) {
        stamps->forget(m_local_path);
        return;
    }
    // A file saved since the task was done is no version of the server's:
    // its record keeps the version it came from under a print that no file
    // has, not the print it had then, which a save within the same second
    // on whole-second times leaves as it was.
    if (m_changed_since_done) {
        stamps->record(m_local_path, FileFingerprint(), m_mtime);
        return;
    }
    // The stamp gave the file another write time and nothing else.
    FileFingerprint print = m_done_print;
    const FileFingerprint now = FileFingerprint::of(m_local_path);
    if (now.device == print.device && now.inode == print.inode && now.size == print.size)
        print = now;
    // Where a save could still leave the same print, the content decides: an
    // upload's is the one it sent, a download's the one read before it was
    // placed. Without one, nothing tells the copy from a save: no record.
    QString digest;
    if (StampStore::timesMayHideASave(m_done_print, print, StampStore::nowNs())) {
        if (m_content_digest.isEmpty()) {
            stamps->forget(m_local_path);
            return;
        }
        digest = m_content_digest;
    }
    stamps->record(m_local_path, print, m_mtime, digest);
}

void TranTask::noteWritten()
{
    if (m_task_state == DOWNLOAD_DONE || m_task_state == UPLOAD_DONE)
        m_written_since_done = true;
}

void TranTask::copyStateTo(TranTask &out) const
{
    out.m_task_state = m_task_state;
    out.m_task_level = m_task_level;
    out.m_local_path = m_local_path;
    out.m_repo_id = m_repo_id;
    out.m_repo_path = m_repo_path;
    out.m_partial_path = m_partial_path;
    out.m_commit_id = m_commit_id;
    out.m_upload_id = m_upload_id;
    out.m_error_msg = m_error_msg;
    out.m_link = m_link;
    out.m_mtime = m_mtime;
    out.m_file_size = m_file_size;
    out.m_sendbytes = m_sendbytes;
    out.m_totalbytes = m_totalbytes;
    out.m_change_time = m_change_time;
    out.m_create_time = m_create_time;
    out.m_finished = m_finished;
}

void TranTask::printStatus()
{
    const QByteArray path = m_local_path.toUtf8();
    switch (m_task_state) {
    case DOWNLOAD_WAITING:
        qDebug("%s(%d): task: %s is wait download ", __FILE_NAME__, __LINE__, path.constData());
        break;
    case UPLOAD_WAITING:
        qDebug("%s(%d): task: %s is wait upload ", __FILE_NAME__, __LINE__, path.constData());
        break;
    case DOWNLOADING:
        if (m_totalbytes != 0)
            qDebug("%s(%d): task: %s [DownLoad_Ing:%d]", __FILE_NAME__, __LINE__, path.constData(),
                   int(m_sendbytes * 100 / m_totalbytes));
        else
            qDebug("%s(%d): task: %s [Zero File]", __FILE_NAME__, __LINE__, path.constData());
        break;
    case UPLOADING:
        if (m_file_size != 0)
            qDebug("%s(%d): task: %s [UpLoad_Ing:%d]", __FILE_NAME__, __LINE__, path.constData(),
                   int((m_offset + m_sendbytes) * 100 / m_file_size));
        else
            qDebug("%s(%d): task: %s [Zero File]", __FILE_NAME__, __LINE__, path.constData());
        break;
    default:
        break;
    }
}

int TranTask::setFileTimes(const QString &path, const qint64 &creation, const qint64 &access,
                           const qint64 &write)
{
    if (!QFileInfo::exists(path)) {
        qDebug("%s(%d): CreateFile Error:file not find", __FILE_NAME__, __LINE__);
        return 0;
    }
    // Another program may hold the file so that it cannot be written
    // (a running program's own file, for one): try again later then. A
    // file that is only read-only is stamped all the same.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        qDebug("%s(%d): CreateFile Error:%d", __FILE_NAME__, __LINE__, error);
        if (isPassing(error))
            return -1;
    }
    int error = 0;
    const bool set = ::setFileTimes(path, creation, access, write, &error);
    if (set)
        qDebug("%s(%d): Time modification successful", __FILE_NAME__, __LINE__);
    if (fd >= 0)
        ::close(fd);
    if (set)
        return 0;
    return isPassing(error) ? -1 : -2;
}

void TranTask::setMessageSink(const MessageSink &sink)
{
    messageSink() = sink ? sink : MessageSink(showInTray);
}

void TranTask::notifyState(const QString &kindWord, const QString &title, const QString &started,
                           const QString &paused, const QString &successful, const QString &failed)
{
    QString stateWord;
    switch (m_task_state) {
    case DOWNLOADING:
    case UPLOADING:
        stateWord = started;
        break;
    case DOWNLOAD_PAUSED:
    case UPLOAD_PAUSED:
        stateWord = paused;
        break;
    case DOWNLOAD_DONE:
    case UPLOAD_DONE:
        stateWord = successful;
        break;
    case DOWNLOAD_FAILED:
    case UPLOAD_FAILED:
        stateWord = failed;
        break;
    default:
        break;
    }
    QString text;
    if (!stateWord.isEmpty()) {
        // One substitution for all three, so "%1" in a file name stays as it is.
        text = QStringLiteral("%1%2%3.").arg(m_repo_path.mid(m_repo_path.lastIndexOf(QLatin1Char('/')) + 1),
                                             kindWord, stateWord);
    }
    messageSink()(title, text, int(QSystemTrayIcon::Information), kMessageMs);
}
