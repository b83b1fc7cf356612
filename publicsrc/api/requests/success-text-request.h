#pragma once
// A request whose reply only confirms the operation: the word "success" anywhere in
// it, or any JSON object or array, emits success(); anything else fails the request
// with status 500, logged under the concrete class's name.

#include "api/api-request.h"
#include "mgr/account.h"

class SuccessTextRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    ~SuccessTextRequest() override;

signals:
    void success();

protected:
    SuccessTextRequest(const QUrl &url, int method, const Account &account);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
