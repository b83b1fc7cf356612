#pragma once
// A file at a public address (the installer of a newer client) fetched into a
// partial file that a later request can resume, then renamed to a fresh name.

#include "api/api-request.h"

class TransferIdleGuard;

class PublicDownLoadFileRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // A partialPath naming an existing file is resumed from its size; otherwise
    // a new partial file is made in dirPath, named after the address.
    PublicDownLoadFileRequest(const QString &url, const QString &dirPath, const QString &partialPath,
                              const QString &token);
    ~PublicDownLoadFileRequest() override;

    // The finished file: dirPath, a new UUID and the address's suffix.
    QString filePath() const;
    QString partialFile() const;

signals:
    void success();

public slots:
    void stopWrite();

protected slots:
    void onReadyRead(QNetworkReply *reply_);
    void requestSuccess(QNetworkReply &reply) override;

private:
    bool appendToPartial(const QByteArray &data);

    QString m_save_dir;
    QString m_final_path;
    QString m_url_name;
    QString m_partial_file;
    bool m_began = false;
    TransferIdleGuard *m_idle_guard;
};
