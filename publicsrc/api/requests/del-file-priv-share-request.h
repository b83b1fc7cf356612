#pragma once
// Withdraws a private share of a file or folder.

#include "api/requests/share-file.h"
#include "api/requests/success-text-request.h"

#include <QList>

class DelFilePrivShareRequest : public SuccessTextRequest
{
    Q_OBJECT
public:
    DelFilePrivShareRequest(const Account &account, const QString &repoId, const QString &t,
                            const QList<ShareFile> &files);

    // Kept for the caller; the request does not read them.
    const QList<ShareFile> files;
};
