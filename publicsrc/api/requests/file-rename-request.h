#pragma once
// Renames a file in its folder.

#include "api/api-request.h"
#include "mgr/account.h"

class FileRenameRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    FileRenameRequest(const Account &account, const QString &repoId, const QString &path,
                      const QString &newName);
    ~FileRenameRequest() override;

    // As given, so that the receiver of success can tell what was renamed to what.
    QString repoId;
    QString newName;
    QString path;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
