#pragma once
// One chunk of a new file sent to its upload address.

#include "file/ctranapigather/file-chunk-request.h"

class UploadFileRequest : public FileChunkRequest
{
    Q_OBJECT
public:
    UploadFileRequest(const Account &account, const QString &fileName, const QString &localPath,
                      const QString &parentDir, const QString &link, const int &makeParentDir);
};
