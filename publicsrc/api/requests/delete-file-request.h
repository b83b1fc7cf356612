#pragma once
// Deletes one file.

#include "api/api-request.h"
#include "mgr/account.h"

class DeleteFileRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DeleteFileRequest(const Account &account, const QString &repoId, const QString &path);
    ~DeleteFileRequest() override;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
