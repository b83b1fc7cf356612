#pragma once
// The address that a new file of a library is uploaded to.

#include "api/api-request.h"
#include "mgr/account.h"

class GetUploadLinkRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetUploadLinkRequest(const Account &account, const QString &repoId, const QString &fileName,
                         const QString &localPath, const QString &parentDir, const qint64 &size,
                         const int &makeParentDir);
    ~GetUploadLinkRequest() override;

    QString fileName() const;

signals:
    // The address, then the file name and the local path given.
    void success(QString upload_link, QString filename, QString filepath);

public slots:
    void cancel();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;

private:
    QString m_file_name;
    QString m_local_file;
};
