#pragma once
// A user's avatar at a given size.

#include "api/api-request.h"
#include "mgr/account.h"

#include <QImage>

class GetAvatarRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetAvatarRequest(const Account &account, const QString &email, int size);
    ~GetAvatarRequest() override;

    // As given.
    QString email;
    Account account;

signals:
    void success(QImage avatar, qlonglong mtime);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
