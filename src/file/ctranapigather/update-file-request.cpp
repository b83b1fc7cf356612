/*
 * One chunk request to the given update link, set up by setUpdateFile with the target file, name,
 * local path and makeParentDir.
 */
#include "file/ctranapigather/update-file-request.h"

UpdateFileRequest::UpdateFileRequest(const Account &account, const QString &fileName,
                                     const QString &localPath, const QString &targetFile,
                                     const QString &link, const int &makeParentDir)
    : FileChunkRequest(account, link)
{
    setUpdateFile(targetFile, fileName, localPath, makeParentDir);
}
