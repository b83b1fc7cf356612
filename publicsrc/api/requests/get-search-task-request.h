/*
 * Declares the request that starts a search task; all bounds and the limit go into the URL, and
 * success carries the new task's id.
 */
#pragma once
// Starts a search task on the server.

#include "api/api-request.h"
#include "mgr/account.h"

class GetSearchTaskRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetSearchTaskRequest(const Account &account, const int &type, const QString &repoId,
                         const QString &path, const QString &namePattern, const qint64 &sizeLower,
                         const qint64 &sizeUpper, const qint64 &modifyLower,
                         const qint64 &modifyUpper, const int &limit);
    ~GetSearchTaskRequest() override;

signals:
    void success(QString task_id);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
