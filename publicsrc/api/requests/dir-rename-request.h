#pragma once
// Renames a folder in its parent folder.

#include "api/api-request.h"
#include "mgr/account.h"

class DirRenameRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DirRenameRequest(const Account &account, const QString &repoId, const QString &path,
                     const QString &newName);
    ~DirRenameRequest() override;

    // As given, so that the receiver of success can tell what was renamed to what.
    QString repoId;
    QString newName;
    QString path;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
