#pragma once
// Deletes one folder with its contents.

#include "api/api-request.h"
#include "mgr/account.h"

class DeleteDirRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DeleteDirRequest(const Account &account, const QString &repoId, const QString &path);
    ~DeleteDirRequest() override;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
