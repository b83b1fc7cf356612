#pragma once
// The share control of a library item for one receiver.

#include "api/api-request.h"
#include "api/requests/share-to-object-data.h"
#include "mgr/account.h"

class GetOneShareToObject : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetOneShareToObject(Account account, QString repoId, QString path, int type, int shareType,
                        qint64 shareTo);
    ~GetOneShareToObject() override;

signals:
    void success(OneShareToObjectData result);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
