#pragma once
// Changes a private share.

#include "api/requests/private-share-request.h"
#include "mgr/account.h"

class UpdatePrivateShareRequest : public PrivateShareRequest
{
    Q_OBJECT
public:
    UpdatePrivateShareRequest(Account account, qint64 shareId, int canInherit, QString repoId,
                              QString permission, QString startDate, QString expireDate);
    ~UpdatePrivateShareRequest() override;

    // As given; the request does not read it.
    const qint64 shareId;
};
