#pragma once
// Stops sharing a library or folder the user shares.

#include "api/requests/shared-repos-folder.h"
#include "api/requests/success-text-request.h"

#include <QList>

class DelSharedReposRequest : public SuccessTextRequest
{
    Q_OBJECT
public:
    DelSharedReposRequest(const Account &account, const QString &repoId, const qint64 &shareId,
                          const int &shareType, const QList<SharedReposFolder> &folders);

    // Kept for the caller; the request does not read them.
    const QList<SharedReposFolder> folders;
};
