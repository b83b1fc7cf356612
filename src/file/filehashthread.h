#pragma once
// The SHA-1 digest of a file to upload, computed on a thread of its own so that
// a large file does not hold up the GUI thread. One object per file; it can be
// stopped between two reads.

#include <QString>
#include <QThread>
#include <atomic>

class FileHashThread : public QThread
{
    Q_OBJECT
public:
    explicit FileHashThread(const QString &filePath);
    ~FileHashThread() override;

    QString filePath() const;
    void startHash();
    // Returns once the run has ended (at most one read later).
    void stopHash();
    // stopHash for every one there is: for the process's end, when no event
    // loop hears their signals any more.
    static void stopAll();

signals:
    // The digest as 40 lower-case hex digits and the digest type, always 0.
    void signal_success(QString digest, int type);
    void signal_fail(QString message);
    void signal_loadProgress(qlonglong readbytes, qlonglong totalbytes);

protected:
    void run() override;

private:
    QString m_file_path;
    std::atomic<bool> m_stop{true};
};
