#pragma once
// Stars a file of a library.

#include "api/requests/success-text-request.h"

class StarFileRequest : public SuccessTextRequest
{
    Q_OBJECT
public:
    StarFileRequest(const Account &account, const QString &repoId, const QString &path);

    // As given.
    QString repoId;
    QString path;
};
