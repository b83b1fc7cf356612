#pragma once
// The download or upload link of a library path, with its limits.

#include "api/api-request.h"
#include "mgr/account.h"

class GetShareLinkRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetShareLinkRequest(const Account &account, const QString &repoId, const QString &path,
                        const QString &type, const QString &linkType, const bool &ltpFlag);
    ~GetShareLinkRequest() override;

    // Never set; handed on with the results.
    bool is_down_up_load = false;
    bool is_view_del = false;
    // The library id, the path and the link type as given, joined; kept for the caller.
    const QString linkKey;

signals:
    void success2(const QString &link_addr, const QString &password, const QString &start_time,
                  const QString &end_time, const QString &view_timers);
    void success(const QString &link_addr, const QString &password, const QString &start_time,
                 const QString &end_time, const QString &view_timers);
    void success(const QString &link_addr, const QString &password, const QString &start_time,
                 const QString &end_time, const QString &view_timers, bool is_down_up_load,
                 bool is_view_del);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
