#pragma once
// Takes the star off a file of a library.

#include "api/requests/success-text-request.h"

class UnstarFileRequest : public SuccessTextRequest
{
    Q_OBJECT
public:
    UnstarFileRequest(const Account &account, const QString &repoId, const QString &path);

    // As given.
    QString repoId;
    QString path;
};
