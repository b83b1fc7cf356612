#pragma once
// The newest client version that the update server of the client's maker publishes.

#include "api/api-request.h"
#include "mgr/account.h"

class GetLatestVersionRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetLatestVersionRequest(const QString &clientId, const QString &version);
    ~GetLatestVersionRequest() override;

signals:
    void success(QString latest_version);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
