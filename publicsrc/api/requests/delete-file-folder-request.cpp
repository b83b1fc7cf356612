/*
 * Posts a form to the "delete" file-operation address of one folder.
 */
#include "api/requests/delete-file-folder-request.h"

#include "api/requests/request-helpers.h"

DeleteFileFolderRequest::DeleteFileFolderRequest(const Account &account, const QString &repoId,
                                                 const QString &dirPath, const QString &fileNames)
    : SuccessTextRequest(fileOpsUrl(account, repoId, QStringLiteral("delete"), dirPath), PostForm,
                         account),
      repoId(repoId),
      dirPath(dirPath),
      fileNames(fileNames)
{
    // Only fileNames is encoded here; repoId and dirPath reach the server through the address that
    // fileOpsUrl builds.
    addFormParam(QStringLiteral("file_names"), encodedText(fileNames));
}
