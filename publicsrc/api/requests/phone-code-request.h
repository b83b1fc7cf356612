#pragma once
// Asks the server to send a login verification code to the user's phone.

#include "api/api-request.h"

class PhoneCodeRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    PhoneCodeRequest(const QUrl &serverUrl, const QString &username, const QString &password);
    ~PhoneCodeRequest() override;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
