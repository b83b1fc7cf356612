/*
 * Declares just the constructor; everything else is inherited from SuccessTextRequest.
 */
#pragma once
// Deletes a whole library.

#include "api/requests/success-text-request.h"

class DeleteRepoRequest : public SuccessTextRequest
{
    Q_OBJECT
public:
    DeleteRepoRequest(const Account &account, const QString &repoId);
};
