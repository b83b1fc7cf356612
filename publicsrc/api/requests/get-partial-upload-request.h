#pragma once
// How many bytes of an interrupted upload the server already holds.

#include "api/api-request.h"
#include "mgr/account.h"

class GetPartialUploadRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // uploadId names one content of the file; size is the file's full size.
    GetPartialUploadRequest(const Account &account, const QString &repoId, const QString &path,
                            const QString &uploadId, qint64 size);
    ~GetPartialUploadRequest() override;

signals:
    void success(bool success, qlonglong received_size);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};

// The partial-upload endpoint of one upload of one file content.
QUrl partialUploadUrl(const Account &account, const QString &repoId, const QString &path,
                      const QString &uploadId, qint64 size);
