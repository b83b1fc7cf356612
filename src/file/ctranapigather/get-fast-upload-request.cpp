#include "file/ctranapigather/get-fast-upload-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {
// The failure code of a server that does not know the contents.
const int kNotFastUploaded = 800;

QString lastSegment(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
} // namespace

GetFastUploadRequest::GetFastUploadRequest(const Account &account, const QString &repoId,
                                           const QString &digest, const QString &path, int dt,
                                           int replace, qint64 size, int makeParentDir)
    : CorvaneApiRequest(appendedApiUrl(account, QStringLiteral("/api2/repos/") + pathId(repoId)
                                                    + QStringLiteral("/fast-upload/?p=") + encodedText(path)),
                        PostForm, account.token),
      m_file_name(lastSegment(path))
{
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
    if (!map.value(QStringLiteral("success")).toBool()) {
        emit failed(ApiError::makeHttpError(kNotFastUploaded));
        return;
    }
    emit success(map.value(QStringLiteral("file_id")).toString(),
                 lastSegment(map.value(QStringLiteral("path")).toString()),
                 map.value(QStringLiteral("mtime")).toLongLong());
}
