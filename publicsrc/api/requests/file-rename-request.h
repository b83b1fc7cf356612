#pragma once
// Renames a file in its folder.

#include "api/requests/rename-item-request.h"

class FileRenameRequest : public RenameItemRequest
{
    Q_OBJECT
public:
    FileRenameRequest(const Account &account, const QString &repoId, const QString &path,
                      const QString &newName);
};
