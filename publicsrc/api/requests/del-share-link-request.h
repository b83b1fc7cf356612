#pragma once
// Deletes the download or upload link of a library path.

#include "api/api-request.h"
#include "api/requests/share-link.h"
#include "mgr/account.h"

#include <QList>

class DelShareLinkRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DelShareLinkRequest(const Account &account, const QString &repoId, const QString &path,
                        const QString &type, const QString &linkType, const bool &ltpFlag,
                        const QList<ShareLink> &links);
    ~DelShareLinkRequest() override;

    // Never set; handed on with the result.
    bool is_down_up_load = false;
    bool is_view_del = false;
    // Kept for the caller; the request does not read them.
    const QList<ShareLink> links;

signals:
    void success(const QString &link_addr);
    void success(const QString &link_addr, bool is_down_up_load, bool is_view_del);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
