/*
 * Declares the GET for the user's download links; success carries one ShareLink per link.
 */
#pragma once
// The user's download links.

#include "api/api-request.h"
#include "api/requests/share-link.h"
#include "mgr/account.h"

class GetSharedLinkListRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetSharedLinkListRequest(const Account &account);
    ~GetSharedLinkListRequest() override;

signals:
    void success(std::vector<ShareLink> infos);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
