#pragma once
// Withdraws a private share of a file or folder.

#include "api/api-request.h"
#include "api/requests/share-file.h"
#include "mgr/account.h"

#include <QList>

class DelFilePrivShareRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DelFilePrivShareRequest(const Account &account, const QString &repoId, const QString &t,
                            const QList<ShareFile> &files);
    ~DelFilePrivShareRequest() override;

    // Kept for the caller; the request does not read them.
    const QList<ShareFile> files;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
