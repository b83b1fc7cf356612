#pragma once
// Takes the star off a file of a library.

#include "api/api-request.h"
#include "mgr/account.h"

class UnstarFileRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    UnstarFileRequest(const Account &account, const QString &repoId, const QString &path);
    ~UnstarFileRequest() override;

    // As given.
    QString repoId;
    QString path;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
