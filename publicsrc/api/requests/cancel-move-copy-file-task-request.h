#pragma once
// Cancels a copy or move that the server runs as a task.

#include "api/api-request.h"
#include "mgr/account.h"

class CancelMoveCopyFileTaskRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    CancelMoveCopyFileTaskRequest(const Account &account, const QString &taskId);
    ~CancelMoveCopyFileTaskRequest() override;

signals:
    void success(bool successful);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
