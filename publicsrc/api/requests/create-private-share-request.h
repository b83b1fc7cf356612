#pragma once
// Shares a file of a library privately with a user.

#include "api/requests/private-share-request.h"
#include "mgr/account.h"

class CreatePrivateShareRequest : public PrivateShareRequest
{
    Q_OBJECT
public:
    CreatePrivateShareRequest(const Account &account, const QString &repoId, const QString &path,
                              const QString &perm, const QString &startDate,
                              const QString &expireDate, qint64 shareToId);
    ~CreatePrivateShareRequest() override;

    // As given; the request does not read it.
    const qint64 shareToId;
};
