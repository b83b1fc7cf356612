#pragma once
// Drops a library's download token on the server.

#include "api/api-request.h"
#include "mgr/account.h"

class DeleteDownloadRepoRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DeleteDownloadRepoRequest(const Account &account, const QString &repoId, const QString &token);
    ~DeleteDownloadRepoRequest() override;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
