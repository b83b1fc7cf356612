/*
 * Only a constructor; signals and reply handling come from SuccessTextRequest.
 */
#pragma once
// Deletes one file.

#include "api/requests/success-text-request.h"

class DeleteFileRequest : public SuccessTextRequest
{
    Q_OBJECT
public:
    DeleteFileRequest(const Account &account, const QString &repoId, const QString &path);
};
