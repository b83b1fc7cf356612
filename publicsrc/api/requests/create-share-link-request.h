/*
 * Declares the request. The constructor takes every form value as text; withType decides whether
 * type is sent, and ltpFlag is turned into the ltp field. success carries the link taken from the
 * reply's header.
 */
#pragma once
// Creates a download or upload link of a library path.

#include "api/api-request.h"
#include "mgr/account.h"

class CreateShareLinkRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    CreateShareLinkRequest(const Account &account, const QString &repoId, const QString &path,
                           const QString &type, const QString &startDate, const QString &expireDate,
                           const QString &maxViewCount, const QString &password,
                           const QString &expireDays, const QString &urlSuffix,
                           const bool &withType, const bool &ltpFlag);
    ~CreateShareLinkRequest() override;

signals:
    void success(const QString &link_addr);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
