/*
 * Sends a DELETE to the partial-upload URL, built by partialUploadUrl from library, path, upload
 * id and size as for GetPartialUploadRequest. It emits the reply map's "success" value.
 */
#include "api/requests/del-partial-upload-request.h"

#include "api/requests/get-partial-upload-request.h"
#include "api/requests/request-helpers.h"

// The path is encoded here too: left raw, a name holding "&" or "#" would name another upload.
DelPartialUploadRequest::DelPartialUploadRequest(const Account &account, const QString &repoId,
                                                 const QString &path, const QString &uploadId,
                                                 qint64 size)
    : CorvaneApiRequest(partialUploadUrl(account, repoId, path, uploadId, size), Delete,
                        account.token)
{
}

DelPartialUploadRequest::~DelPartialUploadRequest() = default;

void DelPartialUploadRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    QVariantMap map;
    if (takeReplyMap(*this, parseReplyJson(reply, &error), error,
                     "DelPartialUploadRequest: ", &map))
        emit success(map.value(QStringLiteral("success")).toBool());
}
