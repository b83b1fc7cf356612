#include "file/download-task.h"

#include "api/requests/get-file-detail-request.h"
#include "file/ctranapigather/download-file-request.h"
#include "file/ctranapigather/download-link-request.h"
#include "file/drive-paths.h"
#include "file/file-mgr.h"
#include "file/stamp-store.h"
#include "utils/paths.h"

#include <QFile>
#include <QFileInfo>

namespace {

const int kHttpRangeNotSatisfiable = 416;

} // namespace

DownLoadTask::DownLoadTask()
{
    m_task_state = DOWNLOAD_WAITING;
    touch();
}

DownLoadTask::~DownLoadTask()
{
    stop();
}

void DownLoadTask::start()
{
    setState(DOWNLOADING);
    // Readers follow the partial file only once this run knows that it holds
    // bytes of the server's version: until then it may be an older one's.
    m_partial_path.clear();
    onChanged();
    requestFileDetail();
}

void DownLoadTask::pause()
{
    setState(DOWNLOAD_PAUSED);
    onChanged();
}

void DownLoadTask::complete()
{
    setState(DOWNLOAD_DONE);
    onChanged();
}

void DownLoadTask::notify()
{
    notifyState(tr(" download"), tr("Transmit a message"), tr(" started"), tr(" paused"), tr(" successful"),
                tr(" failed"));
}

void DownLoadTask::stop()
{
    release(m_detail_request, &CorvaneApiRequest::abort);
    release(m_link_request, &CorvaneApiRequest::abort);
    // Whatever stops the data step (a pause for an urgent read among them),
    // the partial file keeps what tells its version.
    keepValidator();
    release(m_file_request, &DownLoadFileRequest::stopWrite);
}

void DownLoadTask::discard()
{
    stop();
    if (!m_own_partial_path.isEmpty())
        QFile::remove(m_own_partial_path);
}

void DownLoadTask::requestFileDetail()
{
    stop();
    auto *request = new GetFileDetailRequest(FileMgr::instance()->account(), m_repo_id, m_repo_path);
    m_detail_request = request;
    connect(request, &GetFileDetailRequest::success, this, &DownLoadTask::onDetail);
    connect(request, &CorvaneApiRequest::failed, this, [this, request](const ApiError &) {
        // No other failure text: the server's own words are kept.
        m_error_msg = QString::fromUtf8(request->readBody());
        fail(m_error_msg);
    });
    request->send();
}

void DownLoadTask::onDetail(const ListFilesInfo &entry)
{
    if (isStopped())
        return;
    setState(DOWNLOADING);
    m_mtime = entry.mtime;
    m_file_size = entry.size;
    dropPartialOfOtherVersion();
    onChanged();
    requestDownloadLink();
}

void DownLoadTask::dropPartialOfOtherVersion()
{
    if (m_own_partial_path.isEmpty() || (m_partial_mtime == m_mtime && m_partial_size == m_file_size))
        return;
    qDebug("%s(%d): the file changed on the server, its partial file is begun afresh", __FILE_NAME__, __LINE__);
    forgetPartial();
}

void DownLoadTask::forgetPartial()
{
    QFile::remove(m_own_partial_path);
    m_commit_id.clear();
    m_partial_commit.clear();
    m_partial_validator.clear();
    m_partial_mtime = -1;
    m_partial_size = -1;
}

void DownLoadTask::requestDownloadLink()
{
    stop();
    auto *request = new DownloadLinkRequest(FileMgr::instance()->account(), m_repo_id, m_repo_path,
                                            QStringLiteral("file"), m_commit_id);
    m_link_request = request;
    connect(request, &DownloadLinkRequest::success, this, &DownLoadTask::onLink);
    connect(request, &CorvaneApiRequest::failed, this,
            [this, request](const ApiError &) { fail(linkFailureText(request->readBody())); });
    request->send();
}

void DownLoadTask::onLink(const QString &address, const QString &commitId)
{
    if (isStopped())
        return;
    setState(DOWNLOADING);
    m_link = address;
    m_commit_id = commitId;
    onChanged();
    startFileDownload();
}

void DownLoadTask::startFileDownload()
{
    // The data step before this one, if any, has kept what tells its version.
    stop();
    QString folder;
    QString name;
    splitFolderAndName(m_local_path, &folder, &name);
    if (m_own_partial_path.isEmpty())
        m_own_partial_path = FileMgr::instance()->partialFilePath(name);
    if (m_own_partial_path.isEmpty()) {
        fail(tr("File write failed"));
        return;
    }
    const QFileInfo partial(m_own_partial_path);
    qint64 rangeStart = partial.exists() ? partial.size() : 0;
    if (rangeStart > m_file_size || (rangeStart > 0 && !canContinuePartial())) {
        // More than the whole file, or bytes of a version nothing can vouch
        // for: a save of the same size within the same second looks the same.
        QFile::remove(m_own_partial_path);
        rangeStart = 0;
    }
    m_partial_path = m_own_partial_path;
    if (rangeStart == 0) {
        m_partial_validator.clear();
        m_partial_commit = m_commit_id;
    } else if (m_partial_commit != m_commit_id) {
        // Continued on its validator: an answer of another content begins the
        // file afresh from this link, so the old commit vouches for nothing.
        m_partial_commit.clear();
    }
    m_partial_mtime = m_mtime;
    m_partial_size = m_file_size;
    onChanged();

    auto *request = new DownLoadFileRequest(FileMgr::instance()->account(), m_link, folder, name, rangeStart,
                                            m_partial_path);
    m_file_request = request;
    request->setExpectedSize(m_file_size);
    request->setValidator(m_partial_validator);
    request->setCacheRoot(DrivePaths::accountCacheDirOf(FileMgr::instance()->account()));
    connect(request, &DownLoadFileRequest::signal_transProgress, this, &TranTask::transProgress);
    connect(request, &DownLoadFileRequest::success, this, [this, request] {
        keepValidator();
        // Read before it was placed: a save since cannot pass for it.
        m_content_digest = request->digest();
        setState(DOWNLOAD_DONE);
        if (replacedASave(request->movedAside()))
            keepFromStamp(); // the server's bytes never read as synchronised over a save
        onChanged();
    });
    connect(request, &CorvaneApiRequest::failed, this, [this, request, rangeStart](const ApiError &error) {
        if (rangeStart > 0 && error.kind == ApiError::Http && error.httpCode == kHttpRangeNotSatisfiable) {
            // The server has no such range of the file: the partial file is of
            // no use, and keeping it would meet the same answer at every read.
            qDebug("%s(%d): the range was refused, partial file begun afresh", __FILE_NAME__, __LINE__);
            stop();
            forgetPartial();
            requestDownloadLink();
            return;
        }
        keepValidator();
        fail(dataFailureText(request->writeError() != 0, request->readBody()));
    });
    request->startWrite();
}

bool DownLoadTask::canContinuePartial() const
{
    // The server answers If-Range with the whole file when the content is
    // another; a link of the commit the partial file was begun from serves
    // that version's bytes.
    return !m_partial_validator.isEmpty() || (!m_partial_commit.isEmpty() && m_partial_commit == m_commit_id);
}

bool DownLoadTask::replacedASave(const QString &aside) const
{
    if (aside.isEmpty())
        return false;
    // Only a copy that its own last transfer left untouched was no one's save;
    // one whose content would decide is not read here, on the GUI thread.
    StampRecord stamp;
    StampStore *stamps = StampStore::instance();
    return !stamps->lookup(m_local_path, &stamp) || stamps->look(aside, stamp) != StampStore::Look::Unchanged;
}

void DownLoadTask::keepValidator()
{
    if (m_file_request && !m_file_request->validator().isEmpty())
        m_partial_validator = m_file_request->validator();
}

void DownLoadTask::fail(const QString &message)
{
    m_error_msg = message;
    setState(DOWNLOAD_FAILED);
    onChanged();
}

QString DownLoadTask::linkFailureText(const QByteArray &body)
{
    static const FailureRow rows[] = {
        {"File not found", QT_TR_NOOP("File not found")},
        {"Not found.", QT_TR_NOOP("File not found")},
        {"Failed to get file id by path.", QT_TR_NOOP("File not found")},
        {"You do not have permission to download file.", QT_TR_NOOP("Not have permission to download")},
        {"need authorize again.", QT_TR_NOOP("Need authorize again.")},
        {"Cannot operate file that's secret level higher than operator's secret level",
         QT_TR_NOOP("Your security level is not sufficient to download.")},
    };
    QString message;
    firstFailure(QString::fromUtf8(body), rows, "DownLoadTask", &message);
    return message;
}

QString DownLoadTask::dataFailureText(bool writeError, const QByteArray &body)
{
    if (writeError)
        return tr("File write failed");
    const QString text = QString::fromUtf8(body);
    if (text.contains(QLatin1String("Invalid file id")))
        return QObject::tr("Invalid file id");
    if (text.contains(QLatin1String("Access denied")))
        return QObject::tr("Access denied");
    return QObject::tr("Network connection failed");
}
