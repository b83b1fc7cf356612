#pragma once
// How many notifications the user has not seen yet.

#include "api/api-request.h"
#include "mgr/account.h"

class GetUnseenDravelNotificationsRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetUnseenDravelNotificationsRequest(const Account &account);
    ~GetUnseenDravelNotificationsRequest() override;

signals:
    void success(int count);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
