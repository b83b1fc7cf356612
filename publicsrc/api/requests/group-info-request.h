/*
 * Declares the GET for the user's groups; success carries one GroupInfo per group.
 */
#pragma once
// The user's groups.

#include "api/api-request.h"
#include "api/requests/group-info.h"
#include "mgr/account.h"

class GroupInfoRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GroupInfoRequest(const Account &account);
    ~GroupInfoRequest() override;

signals:
    void success(std::vector<GroupInfo> infos);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
