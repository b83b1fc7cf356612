#pragma once
// Leaves a share that others made with the user.

#include "api/api-request.h"
#include "api/requests/be-shared-repos-folder.h"
#include "mgr/account.h"

#include <QList>

class DelBeSharedReposRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DelBeSharedReposRequest(const Account &account, const qint64 &shareId,
                            const QList<BeSharedReposFolder> &folders);
    ~DelBeSharedReposRequest() override;

    // Kept for the caller; the request does not read them.
    const QList<BeSharedReposFolder> folders;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
