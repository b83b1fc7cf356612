#pragma once
// Reads or creates the user's default library.

#include "api/api-request.h"
#include "mgr/account.h"

class DefaultRepoRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // flag 0 reads the default library; any other value creates it.
    DefaultRepoRequest(const Account &account, int flag);
    ~DefaultRepoRequest() override;

signals:
    void success(bool need_guide, bool exists, QString repo_id);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
