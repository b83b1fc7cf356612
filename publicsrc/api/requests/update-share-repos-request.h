#pragma once
// Changes how a library or folder is shared.

#include "api/requests/success-text-request.h"

class UpdateShareReposRequest : public SuccessTextRequest
{
    Q_OBJECT
public:
    UpdateShareReposRequest(const Account &account, qint64 shareId, int shareToType, int canInherit,
                            QString repoId, QString permission, QString startDate,
                            QString expireDate);

    // As given.
    const qint64 shareId;
};
