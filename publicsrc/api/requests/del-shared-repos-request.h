#pragma once
// Stops sharing a library or folder the user shares.

#include "api/api-request.h"
#include "api/requests/shared-repos-folder.h"
#include "mgr/account.h"

#include <QList>

class DelSharedReposRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DelSharedReposRequest(const Account &account, const QString &repoId, const qint64 &shareId,
                          const int &shareType, const QList<SharedReposFolder> &folders);
    ~DelSharedReposRequest() override;

    // Kept for the caller; the request does not read them.
    const QList<SharedReposFolder> folders;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
