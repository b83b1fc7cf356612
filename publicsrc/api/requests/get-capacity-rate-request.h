/*
 * success carries disk usage and quota, and success2 carries the full AccountMoreInfo with its
 * profile fields.
 */
#pragma once
// The current account's details and storage use.

#include "api/api-request.h"
#include "mgr/account.h"

class GetCapacityRateRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetCapacityRateRequest(const Account &account);
    ~GetCapacityRateRequest() override;

signals:
    void success(qlonglong usage, qlonglong quota);
    void success2(AccountMoreInfo t_data);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
