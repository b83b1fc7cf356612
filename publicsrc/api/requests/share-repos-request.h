#pragma once
// Shares a library or folder with a user or a group.

#include "api/requests/success-text-request.h"

class ShareReposRequest : public SuccessTextRequest
{
    Q_OBJECT
public:
    ShareReposRequest(const Account &account, const QString &repoId, const QString &permission,
                      qint64 shareToId, int shareToType, const QString &startDate,
                      const QString &expireDate);

    // As given.
    const qint64 shareToId;
};
