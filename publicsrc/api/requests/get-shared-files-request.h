#pragma once
// The files and folders the user shares.

#include "api/api-request.h"
#include "api/requests/share-file.h"
#include "mgr/account.h"

class GetSharedFilesRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetSharedFilesRequest(const Account &account, int type);
    ~GetSharedFilesRequest() override;

    // As given.
    const int type;

signals:
    void success(std::vector<ShareFile> infos);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
