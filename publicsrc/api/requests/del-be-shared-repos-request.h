#pragma once
// Leaves a share that others made with the user.

#include "api/requests/be-shared-repos-folder.h"
#include "api/requests/success-text-request.h"

#include <QList>

class DelBeSharedReposRequest : public SuccessTextRequest
{
    Q_OBJECT
public:
    DelBeSharedReposRequest(const Account &account, const qint64 &shareId,
                            const QList<BeSharedReposFolder> &folders);

    // Kept for the caller; the request does not read them.
    const QList<BeSharedReposFolder> folders;
};
