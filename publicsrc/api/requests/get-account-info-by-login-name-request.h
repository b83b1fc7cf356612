#pragma once
// Looks an account up by its login name.

#include "api/api-request.h"
#include "mgr/account.h"

#include <QVariantHash>

class GetAccountInfoByLoginNameRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetAccountInfoByLoginNameRequest(const Account &account, const QString &loginName);
    ~GetAccountInfoByLoginNameRequest() override;

    // As given.
    const QString loginName;

signals:
    void success(QVariantHash info);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
