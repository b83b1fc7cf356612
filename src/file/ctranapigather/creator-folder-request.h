#pragma once
// Makes a folder of a library on the server.

#include "api/api-request.h"
#include "api/server-repo.h"
#include "mgr/account.h"

class CreatorFolderRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    CreatorFolderRequest(const Account &account, const QString &repoId, const QString &path, bool reloadDir);
    ~CreatorFolderRequest() override;

signals:
    void success();
    // The new folder as the server describes it.
    void success2(ListFilesInfo info);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
