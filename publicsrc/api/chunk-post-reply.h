#pragma once
// One upload chunk POSTed over a connection of its own thread, as a
// QNetworkReply that the API client treats like any other. Qt's HTTP layer
// hands a request body to the socket 16 KiB per event-loop pass; this writes
// the whole chunk at once and lets the kernel take it as fast as it can.
// Speaks HTTP/1.1 over TCP or TLS, keeps the connection for the next chunk to
// the same server, and settles certificate errors through the reply's own
// sslErrors signal as Qt's replies do. Its error texts go to the log only.

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

class QAbstractSocket;

class ChunkPostReply : public QNetworkReply
{
    Q_OBJECT
public:
    // Starts at once: the request's URL, its raw headers, then body.
    ChunkPostReply(const QNetworkRequest &request, const QByteArray &body, QObject *parent = nullptr);
    ~ChunkPostReply() override;

    void abort() override;
    void ignoreSslErrors() override;
    bool isSequential() const override;
    qint64 bytesAvailable() const override;

    // Idle connections kept for later chunks of this thread, ended now.
    static void closeIdleConnections();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    void sslConfigurationImplementation(QSslConfiguration &configuration) const override;
    void ignoreSslErrorsImplementation(const QList<QSslError> &errors) override;

private:
    enum class Stage { Connecting, Sending, Head, Body, Done };

    void start(bool mayReuse);
    void attach(QAbstractSocket *socket);
    void detach();
    void send();
    void onBytesWritten(qint64 bytes);
    void onReadyRead();
    void onSslErrors(const QList<QSslError> &errors);
    void onSocketError();
    void onDisconnected();
    // False while the head is incomplete.
    bool readHead();
    // False while the body is incomplete.
    bool readBody();
    bool readChunkedBody();
    void succeed();
    void fail(NetworkError error, const QString &text);
    void end();

    QByteArray m_head;    // the request line and headers
    QByteArray m_payload; // the body
    QAbstractSocket *m_socket = nullptr;
    bool m_reused = false; // the connection carried an earlier request
    Stage m_stage = Stage::Connecting;
    qint64 m_written = 0; // of head and body, taken by the kernel
    QByteArray m_received; // not parsed yet
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    bool m_keepAlive = true;
    QByteArray m_content; // the answer's body
    qint64 m_readOffset = 0;
    bool m_ignoreSslErrors = false;
    QSslConfiguration m_sslConfiguration;
};
