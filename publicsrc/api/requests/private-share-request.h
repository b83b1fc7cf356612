#pragma once
// What the requests that create or change a private share have in common: a form
// and a reply whose "message" header says how it went.

#include "api/api-request.h"
#include "mgr/account.h"

class PrivateShareRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    ~PrivateShareRequest() override;

signals:
    // The server's "message" header; "Error Link Address!" when it sent none.
    void success(const QString &message);

protected:
    PrivateShareRequest(const QUrl &url, int method, const Account &account);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
