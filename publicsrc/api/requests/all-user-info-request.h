/*
 * Declares a GET request whose success signal carries every parsed user account. requestSuccess
 * overrides the base request's reply handler.
 */
#pragma once
// Every user account the user may see.

#include "api/api-request.h"
#include "api/requests/users-info.h"
#include "mgr/account.h"

class AllUserInfoRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    AllUserInfoRequest(const Account &account);
    ~AllUserInfoRequest() override;

signals:
    void success(std::vector<UsersInfo> infos);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
