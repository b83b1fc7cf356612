#pragma once
// Renames a folder in its parent folder.

#include "api/requests/rename-item-request.h"

class DirRenameRequest : public RenameItemRequest
{
    Q_OBJECT
public:
    DirRenameRequest(const Account &account, const QString &repoId, const QString &path,
                     const QString &newName);
};
