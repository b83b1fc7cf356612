#pragma once
// The address that a new version of a file of a library is uploaded to.

#include "api/api-request.h"
#include "mgr/account.h"

class GetUpdateLinkRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetUpdateLinkRequest(const Account &account, const QString &repoId, const QString &path, qint64 size);
    ~GetUpdateLinkRequest() override;

signals:
    void success(QString updata_link);

public slots:
    void cancel();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
