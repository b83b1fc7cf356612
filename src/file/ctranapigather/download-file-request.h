#pragma once
// The bytes behind a download address, from a range start onwards, appended to
// a partial file through a 65536-byte buffer; on success the partial file
// becomes the target file, whole (see PartialFilePlacer), an older target
// being moved aside.
//
// Nothing is reported done unless the whole file is in place: a failed write,
// a body that is short of the expected size or a failed move fail the
// request, and the partial file stays for a resume. A 200 answer to a ranged
// GET, or a range of content that changed since the partial file was begun,
// starts the partial file afresh instead of splicing two versions.

#include "api/api-request.h"
#include "mgr/account.h"

#include <QFile>
#include <memory>

class PartialFilePlacer;
class TransferIdleGuard;

class DownLoadFileRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    static constexpr int kBufferSize = 65536;

    // rangeStart must be the number of bytes already in the partial file; an
    // empty partialPath makes a partial name beside the target.
    DownLoadFileRequest(const Account &account, const QString &link, const QString &dirPath,
                        const QString &fileName, qint64 rangeStart, const QString &partialPath);
    ~DownLoadFileRequest() override;

    // The size the finished file must have; -1 (the default) checks nothing.
    // A partial file that already holds it is completed without a GET.
    void setExpectedSize(qint64 size);
    // The validator of the content the partial file holds, sent with a resume.
    void setValidator(const QByteArray &validator);
    // The validator (strong ETag, else Last-Modified) of the content received.
    QByteArray validator() const;
    QString partialFile() const;
    // The folder below which no folder on the way to the target may be a link.
    void setCacheRoot(const QString &root);
    // What an existing target was moved aside to; empty when there was none.
    QString movedAside() const;
    // The SHA-1 of the content placed (40 hex digits), where the target's
    // file system keeps whole seconds; else empty.
    QString digest() const;

    void startWrite();
    // 1 when the partial or target file could not be written or moved.
    int writeError() const;

signals:
    void success();
    void signal_transProgress(qint64 received, qint64 total);

public slots:
    void stopWrite();
    void transProgress(qint64 received, qint64 total);

protected slots:
    void onReadyRead(QNetworkReply *reply_);
    void requestSuccess(QNetworkReply &reply) override;

private:
    bool beginBody(QNetworkReply *reply, int status);
    // Moves what the reply holds into the partial file through the buffer.
    bool drain(QIODevice &reply);
    bool writeBuffer();
    bool openPartial(QIODevice::OpenMode mode);
    bool writeAll(const char *data, qint64 length);
    // Stops an exchange whose data cannot be kept; the owner hears a failure.
    void stopExchange();
    void failCompletion(const ApiError &error);
    void finishPartialFile();
    void placeOnTarget(qint64 size);

    std::unique_ptr<char[]> m_buffer;
    int m_buffer_len = 0;
    QString m_partial_file;
    QString m_target_dir;
    QString m_target_name;
    bool m_running = false;
    int m_write_error = 0;

    QFile m_file; // the partial file, open while data arrives
    bool m_began = false; // the first bytes of the body have been seen
    qint64 m_expected_size = -1;
    QByteArray m_sent_validator;
    QByteArray m_validator;
    QString m_cache_root;
    TransferIdleGuard *m_idle_guard;
    PartialFilePlacer *m_placer;
};
