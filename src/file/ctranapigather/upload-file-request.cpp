/*
 * One chunk request to the given upload link, set up by setUploadFile with the parent folder,
 * name, local path and makeParentDir.
 */
#include "file/ctranapigather/upload-file-request.h"

UploadFileRequest::UploadFileRequest(const Account &account, const QString &fileName,
                                     const QString &localPath, const QString &parentDir,
                                     const QString &link, const int &makeParentDir)
    : FileChunkRequest(account, link)
{
    setUploadFile(parentDir, fileName, localPath, makeParentDir);
}
