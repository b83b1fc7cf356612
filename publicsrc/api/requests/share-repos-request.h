#pragma once
// Shares a library or folder with a user or a group.

#include "api/api-request.h"
#include "mgr/account.h"

class ShareReposRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    ShareReposRequest(const Account &account, const QString &repoId, const QString &permission,
                      qint64 shareToId, int shareToType, const QString &startDate,
                      const QString &expireDate);
    ~ShareReposRequest() override;

    // As given.
    const qint64 shareToId;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
