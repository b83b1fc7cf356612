/*
 * Asks how much of an interrupted upload of one file content the server already holds, and emits
 * the server's flag and the byte count. partialUploadUrl builds the endpoint so other code can
 * reach it too.
 */
#include "api/requests/get-partial-upload-request.h"

#include "api/requests/request-helpers.h"

QUrl partialUploadUrl(const Account &account, const QString &repoId, const QString &path,
                      const QString &uploadId, qint64 size)
{
    // The four-argument arg fills %1 to %4 in one pass, so a % sign inside the encoded path or
    // upload id is never taken as a placeholder.
    return account.apiUrl(QStringLiteral("api2/repos/%1/partial-upload/?p=%2&size=%3&upload_id=%4")
                              .arg(CorvaneApiRequest::pathId(repoId), encodedText(path),
                                   QString::number(size), encodedText(uploadId)));
}

GetPartialUploadRequest::GetPartialUploadRequest(const Account &account, const QString &repoId,
                                                 const QString &path, const QString &uploadId,
                                                 qint64 size)
    : CorvaneApiRequest(partialUploadUrl(account, repoId, path, uploadId, size), Get, account.token)
{
}

GetPartialUploadRequest::~GetPartialUploadRequest() = default;

void GetPartialUploadRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    QVariantMap map;
    // A missing key gives false or 0, since QVariant converts an absent value that way.
    if (takeReplyMap(*this, parseReplyJson(reply, &error), error,
                     "GetPartialUploadRequest: ", &map))
        emit success(map.value(QStringLiteral("success")).toBool(),
                     map.value(QStringLiteral("received_size")).toLongLong());
}
