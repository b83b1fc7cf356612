/*
 * Declares the DELETE request. size goes into the URL with the path and upload id, and success
 * reports the server's own flag.
 */
#pragma once
// Drops what the server holds of an interrupted upload.

#include "api/api-request.h"
#include "mgr/account.h"

class DelPartialUploadRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DelPartialUploadRequest(const Account &account, const QString &repoId, const QString &path,
                            const QString &uploadId, qint64 size);
    ~DelPartialUploadRequest() override;

signals:
    void success(bool success);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
