#pragma once
// Deletes one folder with its contents.

#include "api/requests/success-text-request.h"

class DeleteDirRequest : public SuccessTextRequest
{
    Q_OBJECT
public:
    DeleteDirRequest(const Account &account, const QString &repoId, const QString &path);
};
