#pragma once
// Deletes a whole library.

#include "api/api-request.h"
#include "mgr/account.h"

class DeleteRepoRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DeleteRepoRequest(const Account &account, const QString &repoId);
    ~DeleteRepoRequest() override;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
