#pragma once
// Gives the server the password of an encrypted library.

#include "api/api-request.h"
#include "mgr/account.h"

class SetRepoPasswordRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    SetRepoPasswordRequest(const Account &account, const QString &repoId, const QString &password);
    ~SetRepoPasswordRequest() override;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
