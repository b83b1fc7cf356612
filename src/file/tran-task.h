#pragma once
// A transfer of one file of one library in one direction, and the record that
// the transfer manager copies a task's state into for readers. Tasks live on
// the GUI thread and are driven by the manager's scheduler.

#include "file/file-fingerprint.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <functional>

enum TaskState {
    TASK_NONE = 0,
    DOWNLOAD_WAITING = 1,
    DOWNLOADING = 2,
    DOWNLOAD_PAUSED = 3,
    DOWNLOAD_FAILED = 4,
    DOWNLOAD_DONE = 5,
    UPLOAD_WAITING = 6,
    UPLOADING = 7,
    UPLOAD_PAUSED = 8,
    UPLOAD_FAILED = 9,
    UPLOAD_DONE = 10,
};

// Waiting tasks start in the order 99, 2, 1, 0; any other level never starts.
enum TaskLevel {
    LEVEL_NORMAL = 0,
    LEVEL_RAISED = 1,
    LEVEL_HIGH = 2,
    LEVEL_URGENT = 99,
};

// One row of a failure table: the words a reply body contains, and the
// message (translated in the task's context) that they give.
struct FailureRow {
    const char *words;
    const char *message;
};

// A Windows file time: 100-nanosecond intervals since 1601-01-01 UTC.
struct FileTime {
    quint32 low = 0;
    quint32 high = 0;
};
void unixTimeToFileTime(qint64 seconds, FileTime *out);

class TranTask : public QObject
{
    Q_OBJECT
public:
    // Where state changes are announced: title, text, icon code, milliseconds.
    using MessageSink = std::function<void(const QString &, const QString &, int, int)>;

    // A file held by another program is stamped at most this many times, a
    // tick apart; then the task is over all the same.
    static constexpr int kStampTries = 50;

    TranTask();

    void init(const QString &repoId, const QString &repoPath, const QString &localPath);
    // Announces every change into running, paused, done or failed. Entering a
    // done state notes the local file as it is then.
    void setState(int state);
    void setLevel(int level);
    void touch();
    bool isStopped() const;
    bool isWaiting() const;
    bool isRunning() const;
    // Releases the requests and stamps the local file with m_mtime: its
    // creation time only when the file changed since the task was done
    // (m_changed_since_done: another fingerprint, or a write through the
    // drive). False while another program holds the file, kStampTries times
    // at most; a file whose times cannot be set at all is left as it is.
    // Then the file is recorded as the transfer left it, a changed one as
    // matching no file.
    bool finalize();
    // The local file was written through the drive since the task was done:
    // it is not the version transferred, even where its times say so.
    void noteWritten();
    // Everything a reader needs; m_offset stays the reader's own.
    void copyStateTo(TranTask &out) const;

    // 0 when set (the creation time only where the file system keeps it) or
    // when no file is there; -1 when the file is held for now (a running
    // program's, a full disk): try again later; -2 when they cannot be set.
    static int setFileTimes(const QString &path, const qint64 &creation, const qint64 &access,
                            const qint64 &write);
    // The tray by default; tests record the messages instead.
    static void setMessageSink(const MessageSink &sink);

    int m_task_state = TASK_NONE;
    int m_task_level = LEVEL_NORMAL;
    QString m_local_path;
    QString m_repo_id;
    QString m_repo_path; // begins with "/"
    QString m_partial_path;
    QString m_commit_id;
    QString m_upload_id;
    QString m_error_msg;
    QString m_link; // never logged: it grants access to the file
    qint64 m_mtime = 0;
    qint64 m_offset = 0;
    qint64 m_file_size = 0;
    qint64 m_sendbytes = 0;
    qint64 m_totalbytes = 1;
    qint64 m_change_time = 0;
    qint64 m_create_time = 0;
    bool m_finished = false;
    // Asked for again while it ran or was done: its file may hold news.
    bool m_asked_again = false;
    // The file was no longer the one moved when the task was finalized.
    bool m_changed_since_done = false;
    // The SHA-1 of the content sent, or of the download placed where its
    // file system keeps whole seconds, as 40 hex digits.
    QString m_content_digest;
    // Uploads: the name the server kept the file under where it is not the
    // one sent; the local copy follows it before the task is finalized.
    QString m_server_name;
    bool m_following_name = false;

    // The local copy went to the server's name, now at repoPath and
    // localPath; empty paths: it could not, and it is never stamped as sent.
    void followedServerName(const QString &repoPath, const QString &localPath);

public slots:
    virtual void printStatus();
    virtual void start() = 0;
    virtual void complete() = 0;
    virtual void pause() = 0;
    virtual void notify() = 0;
    virtual void stop() = 0;
    // Stops the task for good and removes what it keeps on disk for a later run.
    virtual void discard();
    virtual void onChanged();
    void transProgress(qint64 sendbytes, qint64 totalbytes);

protected:
    // The file now at the local path is kept from reading as the version
    // transferred: no stamp is recorded for it when the task is finished.
    void keepFromStamp() { m_done_print = FileFingerprint(); }

    // The tray message of the current state, kindWord naming the direction.
    void notifyState(const QString &kindWord, const QString &title, const QString &started,
                     const QString &paused, const QString &successful, const QString &failed);

    // The message of the first row whose words the text contains (a
    // case-sensitive test), translated in context; false when none matches.
    template <size_t N>
    static bool firstFailure(const QString &text, const FailureRow (&rows)[N], const char *context, QString *message)
    {
        for (const FailureRow &row : rows) {
            if (text.contains(QLatin1String(row.words))) {
                *message = QCoreApplication::translate(context, row.message);
                return true;
            }
        }
        return false;
    }

    // Disconnects what the task holds from everything, cancels it and lets it go.
    template <typename Held, typename Cancel>
    static void release(Held *&held, Cancel cancel)
    {
        if (!held)
            return;
        held->disconnect();
        (held->*cancel)();
        held->deleteLater();
        held = nullptr;
    }

private:
    // Notes the local file as the transfer left it, and the server's time.
    void recordStamp();

    FileFingerprint m_done_print; // the local file when the task was done
    bool m_written_since_done = false;
    int m_stamp_tries = 0;
};
