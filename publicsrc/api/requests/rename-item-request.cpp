/*
 * Stores the library id, path and new name for receivers, and adds the rename fields to the form
 * that SuccessTextRequest posts.
 */
#include "api/requests/rename-item-request.h"

#include "api/requests/request-helpers.h"

RenameItemRequest::RenameItemRequest(const QUrl &url, const Account &account,
                                     const QString &repoId, const QString &path,
                                     const QString &newName)
    : SuccessTextRequest(url, PostForm, account),
      repoId(repoId),
      newName(newName),
      path(path)
{
    addRenameFields(*this, newName);
}
