#pragma once
// One chunk of a file sent to an upload or update address as a multipart form:
// what new files and new versions share. The caller sets the upload id and the
// chunk before sending.

#include "api/api-request.h"
#include "mgr/account.h"

class TransferIdleGuard;

class FileChunkRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    ~FileChunkRequest() override;

    // Sends the chunk under a guard that fails it when its bytes stop
    // flowing or its answer does not come in time.
    void startUpload();

    // What a failure of this chunk says to the user: the server's message
    // where its answer has one, else why the request ended.
    QString failureText(const ApiError &error);

signals:
    // send_over: the server holds the whole file, stored as file_id or
    // file_name (at least one is set) with file_size bytes (-1: not said);
    // false asks for the next chunk. An answer that is neither (none, a
    // redirect, a body the server does not give, one that names no file,
    // gives it a size no file has or carries an error) fails the request.
    void success(bool send_over, QString file_id, QString file_name, qlonglong file_time, qlonglong file_size);

public slots:
    void cancelUpload();

protected:
    FileChunkRequest(const Account &account, const QString &link);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;

private:
    TransferIdleGuard *m_idle_guard;
};
