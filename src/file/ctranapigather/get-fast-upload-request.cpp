/*
 * Posts a digest, size and flags as a form to the fast-upload endpoint and turns the answer into
 * the stored file's id, name and time. An answer without success set to true fails with code 800.
 * storedName decides whether the name reported is bare or a whole path, comparing folders in NFC
 * so that differently composed names still match.
 */
#include "file/ctranapigather/get-fast-upload-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {
// The failure code of a server that does not know the contents.
const int kNotFastUploaded = 800;

QString lastSegment(const QString &path)
{
    // With no slash, lastIndexOf gives -1 and the whole path returns; "a/b/c.txt" gives "c.txt".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString folderOf(const QString &path)
{
    // "/a/b.txt" gives "/a", and "b.txt" gives "" because qMax turns -1 into 0.
    return path.left(qMax(0, path.lastIndexOf(QLatin1Char('/')))).normalized(QString::NormalizationForm_C);
}

// The stored file's name; the whole path where the file lies in another
// folder than the one sent, as no name in that folder can.
QString storedName(const QString &stored, const QString &sent)
{
    // Example: sent "/docs/a.txt" and stored "/docs/a (1).txt" give "a (1).txt", while stored
    // "/other/a.txt" stays whole.
    if (!stored.contains(QLatin1Char('/')) || folderOf(stored) == folderOf(sent))
        return lastSegment(stored);
    return stored;
}
} // namespace

GetFastUploadRequest::GetFastUploadRequest(const Account &account, const QString &repoId,
                                           const QString &digest, const QString &path, int dt,
                                           int replace, qint64 size, int makeParentDir)
    : CorvaneApiRequest(appendedApiUrl(account, QStringLiteral("/api2/repos/") + pathId(repoId)
                                                    + QStringLiteral("/fast-upload/?p=") + encodedText(path)),
                        PostForm, account.token),
      m_path(path),
      m_file_name(lastSegment(path))
{
    // The digest travels in the form body, not in the URL.
    addFormParam(QStringLiteral("d"), digest);
    addFormParam(QStringLiteral("replace"), QString::number(replace));
    addFormParam(QStringLiteral("dt"), QString::number(dt));
    addFormParam(QStringLiteral("size"), QString::number(size));
    addFormParam(QStringLiteral("make_parent_dir"), QString::number(makeParentDir));
}

GetFastUploadRequest::~GetFastUploadRequest() = default;

QString GetFastUploadRequest::fileName() const
{
    return m_file_name;
}

void GetFastUploadRequest::cancel()
{
    onAbortHttp();
}

void GetFastUploadRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    QVariantMap map;
    // The answer repeats the digest: not logged.
    if (!takeReplyMap(*this, parseReplyJson(reply, &error, false), error, "GetFastUploadRequest: ", &map))
        return;
    // A missing "success" reads as false, so it also fails with code 800.
    if (!map.value(QStringLiteral("success")).toBool()) {
        emit failed(ApiError::makeHttpError(kNotFastUploaded));
        return;
    }
    emit success(map.value(QStringLiteral("file_id")).toString(),
                 storedName(map.value(QStringLiteral("path")).toString(), m_path),
                 map.value(QStringLiteral("mtime")).toLongLong());
}
