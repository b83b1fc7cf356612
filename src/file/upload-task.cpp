/*
 * Drives one upload through a chain of server requests. The file detail decides between a new
 * version and a new file, and a hash thread digests the content. Large files may skip sending
 * through a fast-upload request. Otherwise a partial-upload query gives the resume offset, a link
 * request gives the target, and chunks go one after another until the server confirms the last.
 * Each step begins by releasing what the one before held, and the fingerprint taken at the start
 * is checked before hashing ends, before each chunk and at the end.
 */
#include "file/upload-task.h"

#include "api/requests/get-file-detail-request.h"
#include "api/requests/get-partial-upload-request.h"
#include "file/ctranapigather/get-fast-upload-request.h"
#include "file/ctranapigather/get-update-link-request.h"
#include "file/ctranapigather/get-upload-link-request.h"
#include "file/ctranapigather/update-file-request.h"
#include "file/ctranapigather/upload-file-request.h"
#include "file/file-mgr.h"
#include "utils/paths.h"
#include "file/filehashthread.h"
#include "utils/utils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Brings a name to Unicode composed form, so that a server name in decomposed form compares equal
// to the name sent; finish compares only composed forms.
QString composed(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C);
}

// Whether given is sent with a number in brackets before its extension or
// at its end ("a (1).txt", "a(1).txt", "a.txt (1)"): the name a server gives
// a new file whose name another took meanwhile. Case counts, as it does for
// the local copy's name.
bool isNumberedForm(const QString &given, const QString &sent)
{
    // Anchored, so it must match the whole inserted text: an optional space, then digits in round
    // brackets, such as " (1)" or "(12)".
    static const QRegularExpression number(QRegularExpression::anchoredPattern(QStringLiteral(" ?\\([0-9]+\\)")));
    // A numbered form always adds characters, so a name no longer than the one sent never
    // qualifies.
    if (given.size() <= sent.size())
        return false;
    // Two splits are tried: an empty extension, for a number at the very end, and the part from
    // the last dot on, for a number before the extension.
    QStringList extensions{QString()};
    const int dot = sent.lastIndexOf(QLatin1Char('.'));
    // dot > 0 leaves a name such as ".bashrc" without an extension, so only a number at its end is
    // accepted.
    if (dot > 0)
        extensions << sent.mid(dot);
    for (const QString &extension : qAsConst(extensions)) {
        const QString stem = sent.left(sent.size() - extension.size());
        // Example: sent "a.txt", given "a (1).txt". With no extension, the stem "a.txt" does not
        // begin the given name. With ".txt", the stem is "a" and the middle is given.mid(1, 9 -
        // 5), which is " (1)", so it matches.
        if (given.startsWith(stem) && given.endsWith(extension)
            && number.match(given.mid(stem.size(), given.size() - sent.size())).hasMatch())
            return true;
    }
    return false;
}

} // namespace

UpLoadTask::UpLoadTask()
{
    // A new task waits until the scheduler starts it.
    m_task_state = UPLOAD_WAITING;
    touch();
}

UpLoadTask::~UpLoadTask()
{
    // Releases any request or hash thread still held, disconnecting each from this task first.
    stop();
}

void UpLoadTask::start()
{
    // Every run, including a restart after a pause, begins with the file detail, so the
    // update-or-new choice and the fingerprint are taken again.
    setState(UPLOADING);
    requestFileDetail();
}

void UpLoadTask::pause()
{
    setState(UPLOAD_PAUSED);
}

void UpLoadTask::complete()
{
    setState(UPLOAD_DONE);
}

void UpLoadTask::notify()
{
    notifyState(tr(" upload"), tr("Transmit a message"), tr(" started"), tr(" paused"), tr(" successful"),
                tr(" failed"));
}

void UpLoadTask::stop()
{
    // Every step that makes a request calls this first, so at most one request or hash thread is
    // held. A reply from an earlier step is disconnected before the next step begins.
    release(m_detail_request, &CorvaneApiRequest::abort);
    release(m_hash_thread, &FileHashThread::stopHash);
    release(m_fast_request, &GetFastUploadRequest::cancel);
    release(m_partial_request, &CorvaneApiRequest::abort);
    release(m_upload_link_request, &GetUploadLinkRequest::cancel);
    release(m_update_link_request, &GetUpdateLinkRequest::cancel);
    release(m_chunk_request, &FileChunkRequest::cancelUpload);
}

void UpLoadTask::setHashProgress(qint64 done, qint64 total)
{
    m_hash_bytes = done;
    m_hash_total = total;
    touch();
}

bool UpLoadTask::sourceUnchanged()
{
    // Compares the file with the fingerprint taken when the run began. Any difference fails the
    // task, so bytes read before and after a change are not sent as one version.
    if (FileFingerprint::of(m_local_path) == m_source)
        return true;
    fail(tr("The file changed while it was uploaded."));
    return false;
}

bool UpLoadTask::isUploadable(const QString &localPath)
{
    const QFileInfo file(localPath);
    // A symbolic link is refused even when it points at a plain file; a path with nothing there
    // passes this test.
    return !file.isSymLink() && (file.isFile() || !file.exists());
}

void UpLoadTask::requestFileDetail()
{
    stop();
    if (!isUploadable(m_local_path)) {
        qWarning("%s(%d): not a plain file, not uploaded: %s", __FILE_NAME__, __LINE__, qUtf8Printable(m_local_path));
        fail(tr("Only a plain file is uploaded."));
        return;
    }
    // Taken before anything is read, so every later check compares against the file as the run
    // found it; a size below zero is taken as 0.
    m_source = FileFingerprint::of(m_local_path);
    m_file_size = qMax<qint64>(m_source.size, 0);
    auto *request = new GetFileDetailRequest(FileMgr::instance()->account(), m_repo_id, m_repo_path);
    m_detail_request = request;
    connect(request, &GetFileDetailRequest::success, this, [this](const ListFilesInfo &entry) {
        // A reply that arrives after a pause or failure leaves the task as it is.
        if (isStopped())
            return;
        setState(UPLOADING);
        // The server holds this path, so the upload is a new version. The server's time is kept
        // until finish sets m_mtime again.
        m_mtime = entry.mtime;
        m_is_update = true;
        onChanged();
        startHash();
    });
    connect(request, &CorvaneApiRequest::failed, this, [this, request](const ApiError &error) {
        // The body is kept even when the task goes on. For a 404 or 400 whose body matches no row,
        // uploadLinkFailureText returns this text as previous.
        m_error_msg = QString::fromUtf8(request->readBody());
        // Only the server's word that the file is not there makes it a new
        // file: after any other failure a new file would duplicate it.
        if (!error.isNotFound()) {
            fail(m_error_msg);
            return;
        }
        m_is_update = false;
        onChanged();
        startHash();
    });
    request->send();
}

void UpLoadTask::startHash()
{
    stop();
    auto *thread = new FileHashThread(m_local_path);
    m_hash_thread = thread;
    // The signals arrive queued: one posted before a stop must not reach a later run.
    const quint64 run = ++m_hash_run;
    // A signal counts only while its thread is still held and no later run has raised m_hash_run;
    // release sets m_hash_thread to null, so a stopped run's signals are dropped too.
    const auto current = [this, run] { return m_hash_thread && run == m_hash_run; };
    connect(thread, &FileHashThread::signal_success, this, [this, current](const QString &digest, int type) {
        if (current())
            onHashed(digest, type);
    });
    connect(thread, &FileHashThread::signal_loadProgress, this, [this, current](qlonglong done, qlonglong total) {
        if (current() && !isStopped())
            setHashProgress(done, total);
    });
    connect(thread, &FileHashThread::signal_fail, this, [this, current](const QString &) {
        if (!current())
            return;
        setState(UPLOAD_FAILED);
        onChanged();
    });
    thread->startHash();
}

void UpLoadTask::onHashed(const QString &digest, int type)
{
    // Built from the content digest and the task's creation time. The same task hashing the same
    // content again gets the same id, so the partial-upload query can find bytes an earlier run
    // already sent.
    m_upload_id = md5Hex(digest + QString::number(m_create_time));
    // Kept for the stamp record, which stores it where whole-second times could hide a save.
    m_content_digest = digest;
    // The file may have changed while it was read; such a file fails here instead of being sent
    // under this digest.
    if (isStopped() || !sourceUnchanged())
        return;
    // Only files above kFastUploadAbove ask first whether the server already has this content;
    // smaller ones go straight to the partial-upload query.
    if (m_file_size > kFastUploadAbove)
        requestFastUpload(digest, type);
    else
        requestPartialUpload();
}

void UpLoadTask::requestFastUpload(const QString &digest, int type)
{
    stop();
    auto *request = new GetFastUploadRequest(FileMgr::instance()->account(), m_repo_id, digest, m_repo_path, type,
                                             m_is_update ? 1 : 0, m_file_size, 1);
    m_fast_request = request;
    // The server already had the content: the upload ends with its name and time, and no byte is
    // sent.
    connect(request, &GetFastUploadRequest::success, this,
            [this](const QString &, const QString &fileName, qlonglong fileTime) { finish(fileTime, fileName); });
    connect(request, &CorvaneApiRequest::failed, this,
            [this, request](const ApiError &error) { onFastUploadFailed(error, request->readBody()); });
    request->send();
}

void UpLoadTask::onFastUploadFailed(const ApiError &error, const QByteArray &body)
{
    m_error_msg = QString::fromUtf8(body);
    // Only a 403 or 400 that carries a body is reported as a refusal. Anything else, including an
    // empty body, falls back to sending the bytes.
    const bool refused = error.kind == ApiError::Http && (error.httpCode == 403 || error.httpCode == 400);
    if (body.isEmpty() || !refused) {
        // The server does not have the contents: send them.
        requestPartialUpload();
        return;
    }
    // A refusal whose body matches no row gives an empty message.
    fail(fastUploadFailureText(body));
}

void UpLoadTask::requestPartialUpload()
{
    stop();
    auto *request = new GetPartialUploadRequest(FileMgr::instance()->account(), m_repo_id, m_repo_path,
                                                m_upload_id, m_file_size);
    m_partial_request = request;
    connect(request, &GetPartialUploadRequest::success, this, [this](bool success, qlonglong received) {
        if (isStopped())
            return;
        // Resumes where the server says this upload id stopped; for example, received 3000 makes
        // the next chunk begin at byte 3000. A failed or negative answer starts at 0.
        m_offset = success && received >= 0 ? received : 0;
        requestLink();
    });
    // A failed query counts as nothing received, not as a failure of the task.
    connect(request, &CorvaneApiRequest::failed, this, [this](const ApiError &) {
        if (isStopped())
            return;
        m_offset = 0;
        requestLink();
    });
    request->send();
}

void UpLoadTask::requestLink()
{
    if (m_is_update)
        requestUpdateLink();
    else
        requestUploadLink();
}

void UpLoadTask::requestUploadLink()
{
    stop();
    QString folder;
    QString name;
    // The new file goes to its folder under its name; finish later checks the server's answer
    // against this name.
    splitFolderAndName(m_repo_path, &folder, &name);
    auto *request = new GetUploadLinkRequest(FileMgr::instance()->account(), m_repo_id, name, m_local_path, folder,
                                             m_file_size, 1);
    m_upload_link_request = request;
    connect(request, &GetUploadLinkRequest::success, this, [this](const QString &link) {
        if (isStopped())
            return;
        m_link = link;
        onChanged();
        sendChunk();
    });
    connect(request, &CorvaneApiRequest::failed, this, [this, request](const ApiError &error) {
        // Only HTTP failures pass a status; any other failure passes 0 and takes the default
        // branch.
        fail(uploadLinkFailureText(error.kind == ApiError::Http ? error.httpCode : 0, request->readBody(),
                                   m_error_msg));
    });
    request->send();
}

void UpLoadTask::requestUpdateLink()
{
    stop();
    auto *request = new GetUpdateLinkRequest(FileMgr::instance()->account(), m_repo_id, m_repo_path, m_file_size);
    m_update_link_request = request;
    connect(request, &GetUpdateLinkRequest::success, this, [this](const QString &link) {
        m_link = link;
        onChanged();
        sendChunk();
    });
    connect(request, &CorvaneApiRequest::failed, this, [this, request](const ApiError &error) {
        fail(updateLinkFailureText(error.networkError, request->readBody()));
    });
    request->send();
}

void UpLoadTask::sendChunk()
{
    const qint64 remaining = m_file_size - m_offset;
    // A resume offset past the file's size cannot be sent from, so the task fails.
    if (remaining < 0) {
        fail(QObject::tr("File transfer over actual length"));
        return;
    }
    // Checked before every chunk, so a file changed between chunks is not sent as a mix of
    // versions.
    if (!sourceUnchanged())
        return;
    stop();
    QString folder;
    QString name;
    splitFolderAndName(m_repo_path, &folder, &name);
    const Account account = FileMgr::instance()->account();
    FileChunkRequest *request;
    if (m_is_update)
        request = new UpdateFileRequest(account, name, m_local_path, m_repo_path, m_link, 1);
    else
        request = new UploadFileRequest(account, name, m_local_path, folder, m_link, 1);
    m_chunk_request = request;
    connect(request, &FileChunkRequest::success, this,
            [this](bool sendOver, const QString &, const QString &fileName, qlonglong fileTime, qlonglong fileSize) {
                onChunkSent(sendOver, fileName, fileTime, fileSize);
            });
    request->setUploadId(m_upload_id);
    // Each request carries at most kChunkBytes from m_offset. The one ending at m_file_size is
    // marked last, so onChunkSent can hold the server's verdict against it. An empty file sends a
    // single last chunk of length 0.
    const qint64 length = qMin(remaining, kChunkBytes);
    m_chunk_is_last = m_offset + length == m_file_size;
    request->setChunk(quint64(m_offset), quint64(length), quint64(m_file_size));
    // Direct: progress updates the byte counts in the emitting thread, without a queued hop.
    connect(request, &CorvaneApiRequest::uploadProgress, this, &TranTask::transProgress, Qt::DirectConnection);
    connect(request, &CorvaneApiRequest::failed, this, [this, request](const ApiError &error) {
        const QString reason = request->failureText(error);
        qWarning("%s(%d): chunk upload failed: %s", __FILE_NAME__, __LINE__, qUtf8Printable(reason));
        fail(reason);
    });
    request->startUpload();
}

void UpLoadTask::onChunkSent(bool sendOver, const QString &fileName, qint64 fileTime, qint64 fileSize)
{
    // The upload is over only where the server says so of the chunk that
    // carried the last byte: said of an earlier one, the server holds the
    // file short; asked for more after it, it holds something else.
    if (sendOver != m_chunk_is_last) {
        fail(sendOver ? tr("The server ended the upload before it had the whole file.")
                      : tr("The server asked for more than the whole file."));
        return;
    }
    if (sendOver) {
        // A size that is not the one sent: the server holds other bytes.
        if (fileSize >= 0 && fileSize != m_file_size) {
            // Example: 1000 bytes sent while the server reports 990 fails with both numbers; a
            // negative size is not checked.
            fail(tr("The server holds %1 bytes of the %2 sent.").arg(fileSize).arg(m_file_size));
            return;
        }
        finish(fileTime, fileName);
        return;
    }
    // Not the last chunk, so this one was a full kChunkBytes; only the last can be shorter, and it
    // ends the loop through sendOver.
    m_offset += kChunkBytes;
    // A pause between chunks stops here; the next start resumes through the partial-upload query.
    if (isStopped()) {
        qDebug("%s(%d): task is stopped,must stop: ", __FILE_NAME__, __LINE__);
        return;
    }
    sendChunk();
}

void UpLoadTask::finish(qint64 serverTime, const QString &serverName)
{
    // Changed after its last bytes were read: the server holds the earlier
    // version, and the server's time stamped on the newer file would hide it.
    if (!sourceUnchanged())
        return;
    QString folder;
    QString name;
    splitFolderAndName(m_repo_path, &folder, &name);
    // A new file kept under a numbered form of its name (this one was taken
    // meanwhile): the local copy goes there before it is stamped; the
    // server's item at this name is another file. Any other name (a path,
    // another file's) confirms nothing, as an answer that names no file. A
    // new version is stored where it was sent, whatever name the answer
    // gives it (another Unicode form, a path).
    m_server_name.clear();
    // An update, an empty answer or the same name in composed form needs no follow. Case
    // differences count, so "A.txt" for "a.txt" fails.
    if (!m_is_update && !serverName.isEmpty() && composed(serverName) != composed(name)) {
        if (!isNumberedForm(composed(serverName), composed(name))) {
            qWarning("%s(%d): the answer for %s names another file: %s", __FILE_NAME__, __LINE__,
                     qUtf8Printable(m_repo_path), qUtf8Printable(serverName));
            fail(tr("The server's answer names another file than the one sent: %1").arg(serverName));
            return;
        }
        // Example: sent "a.txt" and answered "a (1).txt" keeps "a (1).txt" here, while an answer
        // of "b.txt" has already failed the task.
        m_server_name = serverName;
    }
    // Comes before m_mtime is set, because entering the done state notes the file's fingerprint as
    // it is now for the stamp.
    setState(UPLOAD_DONE);
    // A reply without a time keeps the file's own time rather than 1970.
    m_mtime = serverTime > 0 ? serverTime : QFileInfo(m_local_path).lastModified().toSecsSinceEpoch();
    onChanged();
}

void UpLoadTask::fail(const QString &message)
{
    // Most failure paths end here, so readers find the latest reason in m_error_msg when the state
    // turns to failed.
    m_error_msg = message;
    setState(UPLOAD_FAILED);
    onChanged();
}

QString UpLoadTask::fastUploadFailureText(const QByteArray &body)
{
    // Matched in order against the refusal body; the first row whose words occur wins.
    static const FailureRow rows[] = {
        {"Above quota", QT_TR_NOOP("Insufficient storage space")},
        {"You do not have permission to upload file.", QT_TR_NOOP("Not have permission to upload")},
        {"Invalid parent dir.", QT_TR_NOOP("Invalid parent folder.")},
        {"The uploaded file type is not allowed by the system",
         QT_TR_NOOP("The uploaded file type is not allowed by the system.")},
        {"File not found.", QT_TR_NOOP("File not found.")},
        {"system access be denied.", QT_TR_NOOP("System access be denied.")},
        {"Invalid secret_level.", QT_TR_NOOP("Invalid secret level.")},
    };
    QString message;
    firstFailure(QString::fromUtf8(body), rows, "UpLoadTask", &message);
    return message;
}

QString UpLoadTask::uploadLinkFailureText(int httpStatus, const QByteArray &body, const QString &previous)
{
    static const FailureRow refused[] = {
        {"Above quota", QT_TR_NOOP("Insufficient storage space")},
        {"You do not have permission to upload file.", QT_TR_NOOP("Not have permission to upload")},
        {"Invalid parent dir.", QT_TR_NOOP("Invalid parent folder.")},
        {"The uploaded file type is not allowed by the system",
         QT_TR_NOOP("The uploaded file type is not allowed by the system.")},
        {"system access be denied.", QT_TR_NOOP("System access be denied.")},
    };
    // In this reply, a 404 with these words means the target folder is missing. A 404 or 400 whose
    // body matches no row returns previous, the body of the earlier detail reply.
    static const FailureRow notFound[] = {{"Not found.", QT_TR_NOOP("Invalid parent folder.")}};
    static const FailureRow badRequest[] = {
        {"Invalid secret_level.", QT_TR_NOOP("Invalid secret level.")},
        {"The file secret level cannot be higher than the uploader.", QT_TR_NOOP("Invalid secret level.")},
    };
    static const FailureRow other[] = {
        {"need authorize again.", QT_TR_NOOP("Need authorize again.")},
        {"Parent dir doesn't exist.", QT_TR_NOOP("Parent folder doesn't exist.")},
    };
    const QString text = QString::fromUtf8(body);
    QString message;
    switch (httpStatus) {
    case 403:
        return firstFailure(text, refused, "UpLoadTask", &message) ? message : text;
    case 404:
        return firstFailure(text, notFound, "UpLoadTask", &message) ? message : previous;
    case 400:
        return firstFailure(text, badRequest, "UpLoadTask", &message) ? message : previous;
    default:
        // Any other status, including 0 for a failure that is not HTTP, falls back to a generic
        // network message.
        return firstFailure(text, other, "UpLoadTask", &message) ? message : QObject::tr("Network connection failed");
    }
}

QString UpLoadTask::updateLinkFailureText(QNetworkReply::NetworkError error, const QByteArray &body)
{
    static const FailureRow rows[] = {
        {"Above quota", QT_TR_NOOP("Insufficient storage space")},
        {"You do not have permission to update file", QT_TR_NOOP("You do not have permission to update file.")},
        {"The updated file type is not allowed by the system",
         QT_TR_NOOP("The updated file type is not allowed by the system.")},
        {"The uploaded file type is not allowed by the system",
         QT_TR_NOOP("The updated file type is not allowed by the system.")},
        {"Cannot operate file that's secret level higher than operator's secret level",
         QT_TR_NOOP("Your security level cannot manipulate this file.")},
    };
    QString message;
    if (firstFailure(QString::fromUtf8(body), rows, "UpLoadTask", &message))
        return message;
    // Qt groups its network errors by number: up to 99 connection errors, 100 to 199 proxy errors,
    // and above that content and protocol errors. For example, ProxyConnectionRefusedError (101)
    // gives the proxy text.
    if (int(error) <= 99)
        return tr("Network link failed.");
    if (int(error) <= 199)
        return tr("Network proxy link failed");
    return tr("Network request protocol error.");
}
