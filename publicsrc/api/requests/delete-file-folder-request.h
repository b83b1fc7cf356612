#pragma once
// Deletes items of one folder, files and folders alike.

#include "api/requests/success-text-request.h"

class DeleteFileFolderRequest : public SuccessTextRequest
{
    Q_OBJECT
public:
    DeleteFileFolderRequest(const Account &account, const QString &repoId, const QString &dirPath,
                            const QString &fileNames);

    // As given, so that the receiver of success can tell which item went.
    QString repoId;
    QString dirPath;
    QString fileNames;
};
