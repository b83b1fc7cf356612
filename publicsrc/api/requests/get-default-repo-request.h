#pragma once
// Whether the user's default library exists, and its id.

#include "api/api-request.h"
#include "mgr/account.h"

class GetDefaultRepoRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    explicit GetDefaultRepoRequest(const Account &account);
    ~GetDefaultRepoRequest() override;

signals:
    void success(bool exists, QString repo_id);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
