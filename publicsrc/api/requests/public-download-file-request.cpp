/*
 * Downloads a URL chunk by chunk into a partial file, appending each arrival as onReadyRead sees
 * it. On completion it writes any remainder and renames the partial file to a unique name in the
 * save folder. A resumed download starts from the partial file's existing size. The first data
 * decide whether to append or start over, depending on whether the server honored the range. The
 * constructor, the chunk writer and the completion handler share the partial path, the size limit
 * and the first-data flag.
 */
#include "api/requests/public-download-file-request.h"

#include "api/requests/partial-file-name.h"
#include "utils/paths.h"
#include "utils/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool isDataStatus(int status)
{
    // 200 carries a full body and 206 carries a range. Bodies sent with any other status never
    // reach the file.
    return status == 200 || status == 206;
}

} // namespace

PublicDownLoadFileRequest::PublicDownLoadFileRequest(const QString &url, const QString &dirPath,
                                                     const QString &partialPath, const QString &token)
    : CorvaneApiRequest(QUrl(url), Get, token),
      m_save_dir(dirPath),
      m_url_name(QFileInfo(url).fileName())
{
    setNoTimeout(true);
    setNoVersionHeaders(true);
    // A public address, often on another host: it gets neither a token nor
    // the secret shared with the account's server.
    setUnsigned(true);
    // The download resumes only when the given path is an existing regular file. A 4096-byte
    // partial file, for example, sets rangeStart to 4096.
    if (!partialPath.isEmpty() && QFileInfo(partialPath).isFile()) {
        m_partial_file = partialPath;
        rangeStart = QFileInfo(partialPath).size();
    } else {
        // A new partial name is derived from the URL's file name.
        m_partial_file = m_save_dir + QLatin1Char('/') + partialFileName(m_url_name);
    }
}

PublicDownLoadFileRequest::~PublicDownLoadFileRequest() = default;

void PublicDownLoadFileRequest::stopWrite()
{
    onAbortHttp();
}

void PublicDownLoadFileRequest::onReadyRead(QNetworkReply *reply_)
{
    if (!isDataStatus(reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()))
        return;
    // A failed write aborts the transfer instead of going on with a gap in the file.
    if (!appendToPartialFile(*reply_))
        onAbortHttp();
}

// Appends what has arrived; false when the partial file cannot take it.
bool PublicDownLoadFileRequest::appendToPartialFile(QNetworkReply &reply)
{
    // If the folder cannot be created, the data are read and dropped, but the transfer continues.
    if (!makePath(QFileInfo(m_partial_file).absolutePath())) {
        reply.readAll(); // dropped: there is nowhere to put it
        return true;
    }
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
    // The flag is copied before it is cleared, so the length check below still knows this is the
    // first data.
    const bool firstData = m_first_data;
    if (m_first_data) {
        m_first_data = false;
        // A server that ignores the range sends the whole file again.
        if (rangeStart > 0 && reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
            mode = QIODevice::WriteOnly | QIODevice::Truncate;
    }
    QFile file(m_partial_file);
    if (!file.open(mode)) {
        qWarning("failed to open file:%s", qUtf8Printable(m_partial_file));
        return false;
    }
    // The length the reply announces counts from its first data on.
    const qint64 announced = firstData ? reply.header(QNetworkRequest::ContentLengthHeader).toLongLong() : 0;
    // Existing size plus the larger of the announced length and the available bytes. For example,
    // with a limit of 1000, a 600-byte file and 500 bytes announced, 1100 exceeds the limit and
    // the file goes. On later chunks only the available bytes count.
    if (m_max_size > 0 && file.size() + qMax(announced, reply.bytesAvailable()) > m_max_size) {
        qWarning("the download passes its limit of %lld bytes", static_cast<long long>(m_max_size));
        file.remove();
        return false;
    }
    const QByteArray data = reply.readAll();
    // A short write counts as failure.
    const bool written = file.write(data) == data.size();
    file.close();
    if (!written)
        qWarning("failed to write file:%s", qUtf8Printable(m_partial_file));
    return written;
}

void PublicDownLoadFileRequest::requestSuccess(QNetworkReply &reply)
{
    // The last bytes may arrive only now; a failed write ends with a default ApiError.
    if (reply.bytesAvailable() > 0 && !appendToPartialFile(reply)) {
        emit failed(ApiError());
        return;
    }
    if (!QFileInfo::exists(m_partial_file)) {
        // Nothing arrived: an empty file.
        makePath(QFileInfo(m_partial_file).absolutePath());
        QFile empty(m_partial_file);
        if (!empty.open(QIODevice::WriteOnly)) {
            qWarning("failed to open file:%s", qUtf8Printable(m_partial_file));
            emit failed(ApiError());
            return;
        }
    }
    // The text after the last dot, so "client.tar.gz" gives "gz". A name with no dot gives an
    // empty suffix, and the final name then ends in ".".
    const QString suffix = m_url_name.contains(QLatin1Char('.'))
                               ? m_url_name.mid(m_url_name.lastIndexOf(QLatin1Char('.')) + 1)
                               : QString();
    const QString finalPath = uniqueLocalPath(
        m_save_dir + QLatin1Char('/') + QStringLiteral("%1.%2").arg(uuidString(), suffix), true);
    if (!QFile::rename(m_partial_file, finalPath)) {
        qWarning("failed to move file:%s", qUtf8Printable(m_partial_file));
        emit failed(ApiError());
        return;
    }
    // Set only after the rename succeeds, so filePath stays empty on every failure.
    m_final_path = finalPath;
    emit success();
}
