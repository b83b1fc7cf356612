#pragma once
// What renaming a file and renaming a folder share: the fields, the form and the reply rule.

#include "api/api-request.h"
#include "mgr/account.h"

class RenameItemRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    ~RenameItemRequest() override;

    // As given, so that the receiver of success can tell what was renamed to what.
    QString repoId;
    QString newName;
    QString path;

signals:
    void success();

protected:
    RenameItemRequest(const QUrl &url, const Account &account, const QString &repoId,
                      const QString &path, const QString &newName);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
