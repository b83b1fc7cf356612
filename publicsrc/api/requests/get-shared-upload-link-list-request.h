/*
 * Declares the GET for the user's upload links; success carries one ShareLink per link.
 */
#pragma once
// The user's upload links.

#include "api/api-request.h"
#include "api/requests/share-link.h"
#include "mgr/account.h"

class GetSharedUploadLinkListRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetSharedUploadLinkListRequest(const Account &account);
    ~GetSharedUploadLinkListRequest() override;

signals:
    void success(std::vector<ShareLink> infos);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
