/*
 * Declares the GET for the user's messages; seen 0 or 1 filters by read state, and success carries
 * one worded MsgInfo per message.
 */
#pragma once
// The user's messages, worded for the user.

#include "api/api-request.h"
#include "api/requests/msg-info.h"
#include "mgr/account.h"

class GetMsgListRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetMsgListRequest(const Account &account, int seen);
    ~GetMsgListRequest() override;

signals:
    void success(std::vector<MsgInfo> infos);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
