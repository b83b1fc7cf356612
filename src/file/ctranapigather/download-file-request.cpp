/*
 * Streams a download into a partial file and, once its size checks out, hands it to
 * PartialFilePlacer to become the target file. startWrite sends the GET, adding If-Range when
 * resuming. onReadyRead and requestSuccess both pass through beginBody once; it decides from the
 * status, Content-Range and validator whether the bytes may continue the partial file. drain then
 * fills the one buffer, and writeBuffer flushes it each time it is full. requestSuccess ends in
 * finishPartialFile, which writes what is left in the buffer, checks the size and calls
 * placeOnTarget.
 */
#include "file/ctranapigather/download-file-request.h"

#include "api/requests/partial-file-name.h"
#include "file/ctranapigather/partial-file-placer.h"
#include "file/transfer-idle-guard.h"
#include "platform/plain-file.h"
#include "utils/paths.h"
#include "utils/utils.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The strong ETag of an answer, else its Last-Modified date: what If-Range accepts.
QByteArray validatorOf(const QNetworkReply &reply)
{
    const QByteArray etag = reply.rawHeader("ETag");
    // Example: an ETag of W/"x" falls through to Last-Modified; when that header is absent too,
    // the result is empty.
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return reply.rawHeader("Last-Modified");
}

// The first byte a 206 answer carries; -1 when it does not say.
qint64 contentRangeStart(const QNetworkReply &reply)
{
    // Compiled once; "bytes 1000-1999/5000" captures 1000.
    static const QRegularExpression form(QStringLiteral("^bytes (\\d+)-"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(reply.rawHeader("Content-Range")));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

DownLoadFileRequest::DownLoadFileRequest(const Account &account, const QString &link,
                                         const QString &dirPath, const QString &fileName,
                                         qint64 start, const QString &partialPath)
    : CorvaneApiRequest(QUrl(link), Download, account.token),
      m_buffer(new char[kBufferSize]),
      m_target_dir(dirPath),
      m_target_name(fileName),
      m_idle_guard(new TransferIdleGuard(this)),
      m_placer(new PartialFilePlacer(this))
{
    // There is no overall time limit, since a large file may take any time; stalls are left to
    // m_idle_guard, which startWrite arms.
    setNoTimeout(true);
    // The link may be on a file server of its own: the account's token stays home.
    setServer(account.url);
    // Only a rangeStart above 0 makes startWrite send If-Range and makes beginBody check the
    // answer against the partial file.
    rangeStart = start;
    if (!partialPath.isEmpty())
        m_partial_file = toNativePath(partialPath);
    else
        m_partial_file = toNativePath(toNativePath(dirPath) + QDir::separator()
                                      + partialFileName(fileName));
    // The base class's byte counts are passed on unchanged as signal_transProgress.
    connect(this, &CorvaneApiRequest::downloadProgress, this, &DownLoadFileRequest::transProgress);
    // This reports only a placement that placeOnTarget left Pending; a failed move sets writeError
    // so the owner can tell a disk failure from a network one.
    connect(m_placer, &PartialFilePlacer::finished, this, [this](bool placed) {
        if (!placed) {
            m_write_error = 1;
            emit failed(ApiError());
            return;
        }
        emit success();
    });
}

DownLoadFileRequest::~DownLoadFileRequest() = default;

void DownLoadFileRequest::setExpectedSize(qint64 size)
{
    m_expected_size = size;
}

void DownLoadFileRequest::setValidator(const QByteArray &validator)
{
    m_sent_validator = validator;
}

QByteArray DownLoadFileRequest::validator() const
{
    return m_validator;
}

void DownLoadFileRequest::setCacheRoot(const QString &root)
{
    m_cache_root = root;
}

QString DownLoadFileRequest::movedAside() const
{
    return m_placer->movedAside();
}

QString DownLoadFileRequest::digest() const
{
    return m_placer->digest();
}

QString DownLoadFileRequest::partialFile() const
{
    return m_partial_file;
}

int DownLoadFileRequest::writeError() const
{
    return m_write_error;
}

void DownLoadFileRequest::startWrite()
{
    m_running = true;
    // Example: with an expected size of 5000, a rangeStart of 5000 and the partial file present,
    // no GET is sent; finishPartialFile runs on a later event-loop turn, so its signals come after
    // startWrite returns.
    if (m_expected_size > 0 && rangeStart == m_expected_size && QFileInfo::exists(m_partial_file)) {
        // Everything is here already; the server would answer the range with 416.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // A stopWrite made before this turn has cleared m_running, so nothing is reported.
                if (!m_running)
                    return;
                m_running = false;
                finishPartialFile();
            },
            Qt::QueuedConnection);
        return;
    }
    // The server sends the range only while the content still matches m_sent_validator; otherwise
    // it sends the whole body with a 200 status, which beginBody handles.
    if (rangeStart > 0)
        setIfRange(m_sent_validator);
    // The guard is armed before send so that it watches the exchange from its start.
    m_idle_guard->arm();
    send();
}

void DownLoadFileRequest::stopWrite()
{
    // m_running is cleared first, so reply callbacks that arrive after the abort return without
    // writing or reporting.
    m_running = false;
    m_placer->cancel();
    m_idle_guard->disarm();
    m_file.close();
    onAbortHttp();
}

void DownLoadFileRequest::transProgress(qint64 received, qint64 total)
{
    emit signal_transProgress(received, total);
}

void DownLoadFileRequest::onReadyRead(QNetworkReply *reply_)
{
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Bodies of other statuses are never written; requestSuccess turns such a status into an HTTP
    // error.
    if (!m_running || (status != 200 && status != 206))
        return;
    // beginBody runs once per request, on the first data; a false result aborts the exchange, and
    // the owner hears it as a failure.
    if (!m_began && !beginBody(reply_, status)) {
        stopExchange();
        return;
    }
    const QString folder = QFileInfo(m_partial_file).path();
    // The folder is made on every batch of data because drain may open the partial file lazily.
    if (!makePath(folder)) {
        qWarning("%s(%d): failed creat file:%s", __FILE_NAME__, __LINE__, qUtf8Printable(folder));
        m_write_error = 1;
        stopExchange();
        return;
    }
    if (!drain(*reply_)) {
        qWarning("%s(%d): failed to open file:%s", __FILE_NAME__, __LINE__, qUtf8Printable(m_partial_file));
        m_write_error = 1;
        stopExchange();
    }
}

bool DownLoadFileRequest::beginBody(QNetworkReply *reply, int status)
{
    // m_began is set first, so a rejected body is not judged a second time by requestSuccess.
    m_began = true;
    m_validator = validatorOf(*reply);
    // A download from byte 0 has nothing to splice onto, so it needs no checks.
    if (rangeStart <= 0)
        return true;
    if (status == 200) {
        // The whole body came instead of the range: appending it would hold
        // the first bytes twice.
        qDebug("%s(%d): the range was answered with the whole file, partial file begun afresh",
               __FILE_NAME__, __LINE__);
        // Example: a resume at 1000 answered with a 5000-byte 200 body yields 5000 bytes, not
        // 6000, because Truncate empties the old partial file and the count restarts at 0.
        rangeStart = 0;
        m_buffer_len = 0;
        if (!makePath(QFileInfo(m_partial_file).path())
            || !openPartial(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qWarning("%s(%d): failed to open file:%s", __FILE_NAME__, __LINE__, qUtf8Printable(m_partial_file));
            m_write_error = 1;
            return false;
        }
        return true;
    }
    // Content counts as changed only when both validators are known; when either is empty, the
    // answer is judged by its Content-Range alone.
    const bool otherContent
        = !m_sent_validator.isEmpty() && !m_validator.isEmpty() && m_validator != m_sent_validator;
    // Example: with a rangeStart of 1000, "bytes 0-..." or no Content-Range at all rejects the
    // body.
    if (contentRangeStart(*reply) != rangeStart || otherContent) {
        // Splicing this onto the partial file would mix two versions.
        qWarning("%s(%d): the range does not continue the partial file, partial file dropped",
                 __FILE_NAME__, __LINE__);
        // Removing the partial file lets the next attempt start at 0; m_write_error stays 0, so
        // requestSuccess reports a content error instead of a write error.
        QFile::remove(m_partial_file);
        return false;
    }
    return true;
}

bool DownLoadFileRequest::drain(QIODevice &reply)
{
    // Read into the one buffer rather than readAll(): writing from a new
    // array of megabytes each time costs the kernel far more than the bytes.
    while (reply.bytesAvailable() > 0) {
        // Reads at most the buffer's free space, so m_buffer_len never exceeds kBufferSize.
        const qint64 got = reply.read(m_buffer.get() + m_buffer_len, kBufferSize - m_buffer_len);
        if (got <= 0)
            break;
        m_buffer_len += int(got);
        // The buffer is flushed only when full. Example: 100000 bytes available writes 65536 and
        // keeps 34464 for the next drain or for finishPartialFile.
        if (m_buffer_len == kBufferSize && !writeBuffer())
            return false;
    }
    return true;
}

bool DownLoadFileRequest::writeBuffer()
{
    // The file is opened lazily for appending after the bytes already held; after a 200 on a
    // resume, beginBody has already opened it with Truncate.
    if (!m_file.isOpen() && !openPartial(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    if (!writeAll(m_buffer.get(), m_buffer_len))
        return false;
    m_buffer_len = 0;
    return true;
}

bool DownLoadFileRequest::openPartial(QIODevice::OpenMode mode)
{
    // Closing first lets the one QFile be reopened in another mode, append or truncate.
    m_file.close();
    m_file.setFileName(m_partial_file);
    // Unbuffered: what is written is on disk for readers of the partial file at once.
    return m_file.open(mode | QIODevice::Unbuffered);
}

bool DownLoadFileRequest::writeAll(const char *data, qint64 length)
{
    // A zero length succeeds without writing, which an empty buffer at completion relies on; a
    // short write counts as a failure.
    return length == 0 || m_file.write(data, length) == length;
}

void DownLoadFileRequest::stopExchange()
{
    m_running = false;
    m_idle_guard->disarm();
    m_file.close();
    // The abort reaches the owner as a failure.
    onAbortHttp();
}

void DownLoadFileRequest::failCompletion(const ApiError &error)
{
    // The partial file stays on disk, so a later request can resume from its size.
    m_file.close();
    emit failed(error);
}

void DownLoadFileRequest::requestSuccess(QNetworkReply &reply)
{
    // After stopWrite or stopExchange, a late completion reports nothing.
    if (!m_running)
        return;
    m_running = false;
    m_idle_guard->disarm();
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200 && status != 206) {
        failCompletion(ApiError::makeHttpError(status));
        return;
    }
    // A body that arrived without any readyRead has not been through beginBody yet.
    if (!m_began && !beginBody(&reply, status)) {
        // With m_write_error set, the failure is a disk one and carries no error of its own;
        // otherwise the range did not fit the partial file.
        failCompletion(m_write_error ? ApiError()
                                     : ApiError::makeNetworkError(QNetworkReply::UnknownContentError, QString()));
        return;
    }
    if (!drain(reply)) {
        qWarning("%s(%d): failed to open file:%s", __FILE_NAME__, __LINE__, qUtf8Printable(m_partial_file));
        m_write_error = 1;
        failCompletion(ApiError());
        return;
    }
    finishPartialFile();
}

void DownLoadFileRequest::finishPartialFile()
{
    const QString target = m_target_dir + QLatin1Char('/') + m_target_name;
    // The link check runs only when a cache root is set.
    if (!m_cache_root.isEmpty() && platform::hasLinkedFolder(m_cache_root, target)) {
        qWarning("%s(%d): a folder on the way to %s is a link", __FILE_NAME__, __LINE__, qUtf8Printable(target));
        m_write_error = 1;
        failCompletion(ApiError());
        return;
    }
    // Both folders are made, since a partial file given by the caller may lie outside the target
    // folder.
    for (const QString &folder : {QFileInfo(m_partial_file).path(), m_target_dir}) {
        if (!makePath(folder)) {
            qWarning("%s(%d): failed creat file:%s", __FILE_NAME__, __LINE__, qUtf8Printable(folder));
            m_write_error = 1;
            failCompletion(ApiError());
            return;
        }
    }
    // WriteOnly creates a missing partial file, so an empty body still gives a 0-byte file; in the
    // shortcut from startWrite, the file is opened, nothing is written and it is closed.
    const bool opened = m_file.isOpen()
                        || openPartial(QFileInfo::exists(m_partial_file) ? QIODevice::WriteOnly | QIODevice::Append
                                                                           : QIODevice::WriteOnly);
    if (!opened || !writeAll(m_buffer.get(), m_buffer_len)) {
        qWarning("%s(%d): failed to open file:%s", __FILE_NAME__, __LINE__, qUtf8Printable(m_partial_file));
        m_write_error = 1;
        failCompletion(ApiError());
        return;
    }
    qDebug("%s(%d): last_write data:%d", __FILE_NAME__, __LINE__, m_buffer_len);
    m_buffer_len = 0;
    m_file.close();

    // The size is read after close, from the file on disk.
    const qint64 size = QFileInfo(m_partial_file).size();
    // Example: with an expected size of 5000, a 4000-byte file is kept for a resume, while a
    // 6000-byte one is deleted; an expected size of -1 skips the check.
    if (m_expected_size >= 0 && size != m_expected_size) {
        qWarning("%s(%d): the file arrived with %lld of %lld bytes", __FILE_NAME__, __LINE__, size, m_expected_size);
        // A short file is resumed later; a longer one can never become right.
        if (size > m_expected_size)
            QFile::remove(m_partial_file);
        emit failed(ApiError::makeNetworkError(QNetworkReply::RemoteHostClosedError, QString()));
        return;
    }
    placeOnTarget(size);
}

void DownLoadFileRequest::placeOnTarget(qint64 size)
{
    // When the partial file already bears the target's name, there is nothing to move.
    if (QFileInfo(m_partial_file).fileName() == m_target_name) {
        emit success();
        return;
    }
    // Only a Pending outcome leaves the result to the placer's finished signal, connected in the
    // constructor.
    switch (m_placer->place(m_partial_file, size, m_cache_root, toNativePath(m_target_dir), m_target_name)) {
    case PartialFilePlacer::Outcome::Placed:
        emit success();
        break;
    case PartialFilePlacer::Outcome::Failed:
        m_write_error = 1;
        emit failed(ApiError());
        break;
    case PartialFilePlacer::Outcome::Pending:
        break; // the placer's finished() reports
    }
}
