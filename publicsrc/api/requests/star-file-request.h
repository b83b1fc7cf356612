#pragma once
// Stars a file of a library.

#include "api/api-request.h"
#include "mgr/account.h"

class StarFileRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    StarFileRequest(const Account &account, const QString &repoId, const QString &path);
    ~StarFileRequest() override;

    // As given.
    QString repoId;
    QString path;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
