#pragma once
// Fetches a public URL (the installer of a newer client) into a partial file that
// a later request can resume, and on success moves it to a fresh name in the
// same folder: 32 hex digits and the URL's suffix.

#include "api/api-request.h"

#include <QString>

class PublicDownLoadFileRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // partialPath names an earlier partial file to resume; empty or missing
    // starts a new one in dirPath.
    PublicDownLoadFileRequest(const QString &url, const QString &dirPath, const QString &partialPath,
                              const QString &token);
    ~PublicDownLoadFileRequest() override;

    // A file that would grow past this many bytes fails the download, and its
    // partial file goes; 0 sets no limit.
    void setMaxFileSize(qint64 bytes) { m_max_size = bytes; }

    // The finished file; empty until success.
    QString filePath() const { return m_final_path; }
    QString partialFilePath() const { return m_partial_file; }

signals:
    void success();

public slots:
    void stopWrite();

protected slots:
    // Takes the base's place: every chunk goes straight to the partial file.
    void onReadyRead(QNetworkReply *reply_);
    void requestSuccess(QNetworkReply &reply) override;

private:
    bool appendToPartialFile(QNetworkReply &reply);

    QString m_save_dir;
    QString m_final_path;
    QString m_url_name;
    QString m_partial_file;
    bool m_first_data = true;
    qint64 m_max_size = 0;
};
