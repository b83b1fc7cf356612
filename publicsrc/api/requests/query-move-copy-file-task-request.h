#pragma once
// Progress of a copy or move that the server runs as a task.

#include "api/api-request.h"
#include "mgr/account.h"

#include <cstdint>

class QueryMoveCopyFileTaskRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    QueryMoveCopyFileTaskRequest(const Account &account, const QString &taskId);
    ~QueryMoveCopyFileTaskRequest() override;

signals:
    void success(uint32_t done, uint32_t total, bool canceled, bool failed, bool successful);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
