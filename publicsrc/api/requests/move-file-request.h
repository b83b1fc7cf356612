#pragma once
// Moves items of one folder into a folder of the same or another library.

#include "api/api-request.h"
#include "mgr/account.h"

class MoveFileRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // fileNames: one name, or several names of the folder joined by ":".
    MoveFileRequest(const Account &account, const QString &srcRepoId, const QString &srcDir,
                    const QString &fileNames, const QString &dstRepoId, const QString &dstDir,
                    const int &sync);
    ~MoveFileRequest() override;

signals:
    void success(QString task_id);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
