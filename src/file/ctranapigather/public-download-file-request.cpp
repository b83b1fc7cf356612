/*
 * Fetches a file at a public address into a partial file, appending each batch of bytes as it
 * arrives. An existing partial file is resumed from its size. A whole answer (200) to a range
 * request starts the file afresh. On success, the partial file is renamed to a UUID name with the
 * address's suffix. An idle guard is armed at the first data and disarmed on success, failure or
 * stop.
 */
#include "file/ctranapigather/public-download-file-request.h"

#include "file/ctranapigather/download-file-request.h"
#include "file/transfer-idle-guard.h"
#include "utils/paths.h"
#include "utils/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const int kPartialNameLength = 200;
}

PublicDownLoadFileRequest::PublicDownLoadFileRequest(const QString &url, const QString &dirPath,
                                                     const QString &partialPath, const QString &token)
    : CorvaneApiRequest(QUrl(url), Get, token, true),
      m_save_dir(dirPath),
      m_url_name(QFileInfo(url).fileName()),
      m_idle_guard(new TransferIdleGuard(this))
{
    setNoTimeout(true);
    setNoVersionHeaders(true);
    // rangeStart is the byte the server is asked to resume from: a 3000-byte partial file asks for
    // bytes from 3000 on.
    if (!partialPath.isEmpty() && QFileInfo::exists(partialPath)) {
        m_partial_file = partialPath;
        rangeStart = QFileInfo(partialPath).size();
    } else {
        // right() keeps the last 200 characters, so a long name loses its start and keeps its end.
        m_partial_file = m_save_dir + QDir::separator() + partialFileName(m_url_name).right(kPartialNameLength);
    }
    // A failed request must not leave the idle guard running.
    connect(this, &CorvaneApiRequest::failed, m_idle_guard, &TransferIdleGuard::disarm);
}

PublicDownLoadFileRequest::~PublicDownLoadFileRequest() = default;

QString PublicDownLoadFileRequest::filePath() const
{
    return m_final_path;
}

QString PublicDownLoadFileRequest::partialFile() const
{
    return m_partial_file;
}

void PublicDownLoadFileRequest::stopWrite()
{
    m_idle_guard->disarm();
    onAbortHttp();
}

void PublicDownLoadFileRequest::onReadyRead(QNetworkReply *reply_)
{
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Any other status is an error body, which is never written into the partial file.
    if (status != 200 && status != 206)
        return;
    if (!m_began) {
        m_began = true;
        m_idle_guard->arm();
    }
    if (!makePath(QFileInfo(m_partial_file).path()))
        return;
    // The server ignored the range and sent everything, so appending would duplicate the first
    // rangeStart bytes.
    if (status == 200 && rangeStart > 0) {
        // The whole file instead of the range: start the partial file afresh.
        QFile::remove(m_partial_file);
        rangeStart = 0;
    }
    if (!appendToPartial(reply_->readAll())) {
        qWarning("%s(%d): failed to open file:%s", __FILE_NAME__, __LINE__, qUtf8Printable(m_partial_file));
        stopWrite();
    }
}

bool PublicDownLoadFileRequest::appendToPartial(const QByteArray &data)
{
    QFile file(m_partial_file);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Empty data counts as written, so the open alone still creates the file.
    return data.isEmpty() || file.write(data) == data.size();
}

void PublicDownLoadFileRequest::requestSuccess(QNetworkReply &reply)
{
    m_idle_guard->disarm();
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200 && status != 206) {
        emit failed(ApiError::makeHttpError(status));
        return;
    }
    // Also makes the partial file when nothing arrived.
    if (!makePath(QFileInfo(m_partial_file).path()) || !appendToPartial(reply.readAll())) {
        qWarning("%s(%d): failed to open file:%s", __FILE_NAME__, __LINE__, qUtf8Printable(m_partial_file));
        emit failed(ApiError());
        return;
    }
    // "setup.exe" gives "<uuid>.exe"; a name without a dot gives "<uuid>." with nothing after the
    // dot.
    const int dot = m_url_name.lastIndexOf(QLatin1Char('.'));
    m_final_path = m_save_dir + QDir::separator()
                   + QStringLiteral("%1.%2").arg(uuidString(), dot < 0 ? QString() : m_url_name.mid(dot + 1));
    if (!QFile::rename(m_partial_file, uniqueLocalPath(m_final_path, true))) {
        qWarning("%s(%d): failed to move the download into place", __FILE_NAME__, __LINE__);
        emit failed(ApiError());
        return;
    }
    emit success();
}
