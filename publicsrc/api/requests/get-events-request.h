#pragma once
// A page of the activity feed of the user's libraries.

#include "api/api-request.h"
#include "api/event.h"
#include "mgr/account.h"

class GetEventsRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetEventsRequest(const Account &account, int start);
    ~GetEventsRequest() override;

signals:
    void success(std::vector<CorvEvent> events, int more_offset);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
