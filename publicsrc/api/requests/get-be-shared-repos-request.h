#pragma once
// The libraries and folders others share with the user.

#include "api/api-request.h"
#include "api/requests/be-shared-repos-folder.h"
#include "mgr/account.h"

class GetBeSharedReposRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetBeSharedReposRequest(const Account &account);
    ~GetBeSharedReposRequest() override;

signals:
    void success(std::vector<BeSharedReposFolder> infos);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
