#pragma once
// One chunk of a new version of a file sent to its update address.

#include "file/ctranapigather/file-chunk-request.h"

class UpdateFileRequest : public FileChunkRequest
{
    Q_OBJECT
public:
    // targetFile is the file's path in the library.
    UpdateFileRequest(const Account &account, const QString &fileName, const QString &localPath,
                      const QString &targetFile, const QString &link, const int &makeParentDir);
};
