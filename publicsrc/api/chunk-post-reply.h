#pragma once
// One upload chunk POSTed over a connection of its own thread, as a
// QNetworkReply that the API client treats like any other. Qt's HTTP layer
// hands a request body to the socket 16 KiB per event-loop pass; this writes
// the whole chunk at once and lets the kernel take it as fast as it can.
// Speaks HTTP/1.1 over TCP or TLS, straight to the server (the caller hands a
// chunk that a proxy must carry to Qt), keeps the connection for the next
// chunk to the same server, and settles certificate errors through the
// reply's own sslErrors signal as Qt's replies do. Its own error texts (an
// answer too long, not HTTP) are the request's failure text.

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>

class QAbstractSocket;

class ChunkPostReply : public QNetworkReply
{
    Q_OBJECT
public:
    // A chunk's answer is a few words of JSON; a server that sends more is not believed.
    static constexpr qint64 kMaxAnswerBytes = 16 << 20;
    static QString tooLongText();

    // Starts at once: the request's URL, its raw headers, then body.
    ChunkPostReply(const QNetworkRequest &request, const QByteArray &body, QObject *parent = nullptr);
    ~ChunkPostReply() override;

    void abort() override;
    using QNetworkReply::ignoreSslErrors;
    void ignoreSslErrors() override;
    bool isSequential() const override;
    qint64 bytesAvailable() const override;

    // Idle connections kept for later chunks of this thread, ended now.
    static void closeIdleConnections();
    // Every chunk of the application's thread still under way is aborted,
    // unheard by its receivers: for the process's end.
    static void abortAll();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    void sslConfigurationImplementation(QSslConfiguration &configuration) const override;
    void ignoreSslErrorsImplementation(const QList<QSslError> &errors) override;

private:
    // Answered: the whole answer is in; it is reported from the event loop.
    enum class Stage { Connecting, Sending, Head, Body, Answered, Done };

    void start(bool mayReuse);
    void attach(QAbstractSocket *socket);
    void detach();
    void send();
    void onBytesWritten();
    void onReadyRead();
    void onSslErrors(const QList<QSslError> &errors);
    void onSocketError();
    void onDisconnected();
    // False while the head is incomplete.
    bool readHead();
    // False while the body is incomplete.
    bool readBody();
    bool readChunkedBody();
    void answered();
    void succeed();
    void fail(NetworkError error, const QString &text);
    void end();

    QByteArray m_head;    // the request line and headers
    QByteArray m_payload; // the body
    QAbstractSocket *m_socket = nullptr;
    bool m_reused = false; // the connection carried an earlier request
    Stage m_stage = Stage::Connecting;
    qint64 m_written = 0; // of head and body, waiting neither in the socket nor in its TLS layer
    QByteArray m_received; // not parsed yet
    int m_headScanned = 0; // of m_received, searched for the head's end without finding it
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    bool m_keepAlive = true;
    QByteArray m_content; // the answer's body
    qint64 m_readOffset = 0;
    bool m_ignoreSslErrors = false;
    QList<QSslError> m_ignoredSslErrors; // these only, when not all
    QSslConfiguration m_sslConfiguration;
    bool m_listed = false; // among the replies abortAll reaches
};
