#pragma once
// What renaming a file and renaming a folder share: the fields and the form. A file
// rename's reply also arrives through the server's redirect to the file's new name.

#include "api/requests/success-text-request.h"

class RenameItemRequest : public SuccessTextRequest
{
    Q_OBJECT
public:
    // As given, so that the receiver of success can tell what was renamed to what.
    QString repoId;
    QString newName;
    QString path;

protected:
    RenameItemRequest(const QUrl &url, const Account &account, const QString &repoId,
                      const QString &path, const QString &newName);
};
