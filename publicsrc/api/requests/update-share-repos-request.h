#pragma once
// Changes how a library or folder is shared.

#include "api/api-request.h"
#include "mgr/account.h"

class UpdateShareReposRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    UpdateShareReposRequest(const Account &account, qint64 shareId, int shareToType, int canInherit,
                            QString repoId, QString permission, QString startDate,
                            QString expireDate);
    ~UpdateShareReposRequest() override;

    // As given.
    const qint64 shareId;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
