#pragma once
// Offers the server a file by its SHA-1 digest: a server that holds the same
// contents already stores the file without receiving its bytes.

#include "api/api-request.h"
#include "mgr/account.h"

class GetFastUploadRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // replace 1 replaces the file at path, 0 adds a new one; dt is the digest type.
    GetFastUploadRequest(const Account &account, const QString &repoId, const QString &digest,
                         const QString &path, int dt, int replace, qint64 size, int makeParentDir);
    ~GetFastUploadRequest() override;

    QString fileName() const;

signals:
    // file_name: the stored file's name, or its path where that lies in
    // another folder than the one asked for.
    void success(QString file_id, QString file_name, qlonglong file_time);

public slots:
    void cancel();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;

private:
    QString m_path;
    QString m_file_name;
};
