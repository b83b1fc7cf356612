#pragma once
// Shares a folder of a library privately with a user or a group.

#include "api/requests/private-share-request.h"
#include "mgr/account.h"

class CreatePrivateShareDirRequest : public PrivateShareRequest
{
    Q_OBJECT
public:
    CreatePrivateShareDirRequest(const Account &account, const QString &repoId, const QString &path,
                                 const QString &permission, qint64 shareToId, int shareToType,
                                 const QString &startDate, const QString &expireDate);
    ~CreatePrivateShareDirRequest() override;

    // As given; the request does not read it.
    const qint64 shareToId;
};
