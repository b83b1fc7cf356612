#pragma once
// Deletes items of one folder, files and folders alike.

#include "api/api-request.h"
#include "mgr/account.h"

class DeleteFileFolderRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DeleteFileFolderRequest(const Account &account, const QString &repoId, const QString &dirPath,
                            const QString &fileNames);
    ~DeleteFileFolderRequest() override;

    // As given, so that the receiver of success can tell which item went.
    QString repoId;
    QString dirPath;
    QString fileNames;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
