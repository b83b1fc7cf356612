/*
 * Declares the request. success carries the server's own flag, so a finished request can still
 * report false.
 */
#pragma once
// Deletes a search task on the server.

#include "api/api-request.h"
#include "mgr/account.h"

class DelSearchTaskRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DelSearchTaskRequest(const Account &account, const QString &taskId);
    ~DelSearchTaskRequest() override;

signals:
    void success(bool t_success);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
