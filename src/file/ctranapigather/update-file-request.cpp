#include "file/ctranapigather/update-file-request.h"

#include "file/ctranapigather/upload-file-request.h"

UpdateFileRequest::UpdateFileRequest(const Account &account, const QString &fileName,
                                     const QString &localPath, const QString &targetFile,
                                     const QString &link, const int &makeParentDir)
    : CorvaneApiRequest(QUrl(link + QStringLiteral("?ret-json=1")), PostMultipart, account.token, true)
{
    setUpdateFile(targetFile, fileName, localPath, makeParentDir);
}

UpdateFileRequest::~UpdateFileRequest() = default;

void UpdateFileRequest::cancelUpload()
{
    onAbortHttp();
}

void UpdateFileRequest::requestSuccess(QNetworkReply &reply)
{
    ChunkAnswer answer;
    if (readChunkAnswer(*this, reply.readAll(), true, &answer))
        emit success(answer.sendOver, answer.fileId, answer.fileName, answer.fileTime);
}
