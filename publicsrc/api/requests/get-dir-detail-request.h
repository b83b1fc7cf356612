#pragma once
// A folder's name, size, modification time and counts of its folders and files.

#include "api/api-request.h"
#include "api/server-repo.h"
#include "mgr/account.h"

class GetDirDetailRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetDirDetailRequest(const Account &account, const QString &repoId, const QString &path);
    ~GetDirDetailRequest() override;

signals:
    void success(ListFilesInfo info);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
