#pragma once
// Every share control of a library item for one type and share type.

#include "api/api-request.h"
#include "api/requests/share-to-object-data.h"
#include "mgr/account.h"

class GetShareToObjects : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetShareToObjects(Account account, QString repoId, QString path, int type, int shareType);
    ~GetShareToObjects() override;

signals:
    void success(ShareToObjectDatas result);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
