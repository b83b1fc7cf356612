#pragma once
// One chunk of a new file sent to its upload address as a multipart form.

#include "api/api-request.h"
#include "mgr/account.h"

class UploadFileRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // The caller sets the upload id and the chunk before sending.
    UploadFileRequest(const Account &account, const QString &fileName, const QString &localPath,
                      const QString &parentDir, const QString &link, const int &makeParentDir);
    ~UploadFileRequest() override;

signals:
    // send_over: the server holds the whole file; false asks for the next chunk.
    void success(bool send_over, QString file_id, QString file_name, qlonglong file_time);

public slots:
    void cancelUpload();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};

// What a chunk answer says. readObjectFile also takes the file's values from
// an object answer (updates do, uploads do not). False after failing the request.
struct ChunkAnswer {
    bool sendOver = true;
    QString fileId;
    QString fileName;
    qint64 fileTime = 0;
};
bool readChunkAnswer(CorvaneApiRequest &request, const QByteArray &body, bool readObjectFile,
                     ChunkAnswer *answer);
