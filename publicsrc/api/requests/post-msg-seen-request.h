#pragma once
// Marks the user's messages as seen or unseen.

#include "api/api-request.h"
#include "mgr/account.h"

class PostMsgSeenRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    PostMsgSeenRequest(const Account &account, int seen);
    ~PostMsgSeenRequest() override;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
