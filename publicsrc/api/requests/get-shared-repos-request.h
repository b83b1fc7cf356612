#pragma once
// The libraries and folders the user shares with others.

#include "api/api-request.h"
#include "api/requests/shared-repos-folder.h"
#include "mgr/account.h"

class GetSharedReposRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetSharedReposRequest(const Account &account);
    ~GetSharedReposRequest() override;

signals:
    void success(std::vector<SharedReposFolder> infos);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
