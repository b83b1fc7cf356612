#pragma once
// The transfer addresses the fake server handed out, and the chunks of uploads
// that have not completed yet.

#include <QByteArray>
#include <QHash>
#include <mutex>
#include <QString>

#include <optional>

class TransferLinks
{
public:
    struct Download
    {
        QString libraryId;
        QString path;
        QByteArray content; // the file as it was when the link was made
    };
    struct Upload
    {
        QString libraryId;
        bool update = false; // replaces a file rather than adding one
    };

    QString addDownload(const Download &download); // returns the link's id
    std::optional<Download> download(const QString &linkId) const;
    QString addUpload(const Upload &upload);
    std::optional<Upload> upload(const QString &linkId) const;

    // The bytes received so far of one upload (library, path and upload id).
    QByteArray received(const QString &key) const;
    qint64 receivedSize(const QString &key) const;
    enum class Chunk { Partial, Complete, OutOfOrder, TooLong };
    // Puts a chunk at first of the upload's total bytes; a Complete upload's
    // bytes move to *whole and are forgotten here.
    Chunk appendReceived(const QString &key, qint64 first, const QByteArray &chunk, qint64 total,
                         QByteArray *whole);
    // Every download and upload address handed out stops working.
    void expireAll();
    void setReceived(const QString &key, const QByteArray &bytes);
    void dropReceived(const QString &key);
    static QString uploadKey(const QString &libraryId, const QString &path, const QString &uploadId);

private:
    mutable std::mutex m_mutex;
    QHash<QString, Download> m_downloads;
    QHash<QString, Upload> m_uploads;
    QHash<QString, QByteArray> m_received;
};
