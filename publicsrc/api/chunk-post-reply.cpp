/*
 * Sends one POST as a hand-built HTTP/1.1 request over a QTcpSocket or QSslSocket and parses the
 * status line, headers and a fixed-length, chunked or close-delimited body into a finished
 * QNetworkReply. A reply moves through Connecting, Sending, Head, Body and Answered to Done. start
 * picks a pooled or new socket, send writes head and body together, onReadyRead feeds readHead
 * then readBody, and succeed or fail end the reply. Sockets whose exchange ended cleanly go into a
 * static pool, to be reused by the next request to the same origin on the application's thread. A
 * second static set lists that thread's live replies so abortAll can end them.
 */
#include "api/chunk-post-reply.h"

#include "api/url-origin.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QPointer>
#include <QSet>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <limits>

namespace {

// An idle socket is dropped 30000 ms after it is pooled unless takeIdle claims it first.
constexpr int kIdleConnectionMs = 30000;
// readHead gives up once more than 65536 bytes have arrived without the blank line that ends the
// head; this is checked only while that end is not found.
constexpr int kMaxHeadBytes = 65536;

// Connections that answered a chunk and may carry the next one. Only the
// application's thread keeps any, so that each is deleted with the application.
struct IdleConnection {
    // The URL of the request that last used the socket; takeIdle matches it with sameOrigin, not
    // with equality.
    QUrl server;
    // QPointer turns null when the socket is deleted, so takeIdle skips stale entries and dropIdle
    // removes them.
    QPointer<QAbstractSocket> socket;
};

QList<IdleConnection> &idleConnections()
{
    static QList<IdleConnection> pool;
    return pool;
}

// True only on the application object's thread and only while that object exists; elsewhere
// finished sockets are closed instead of pooled and replies are not listed.
bool keepsConnections()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Removes the socket's entry and every entry whose socket is already gone, scanning backwards so
// removeAt skips nothing. It then cuts the socket's connections to its own lambdas, aborts it and
// defers its deletion. A null socket only prunes dead entries.
void dropIdle(QAbstractSocket *socket)
{
    QList<IdleConnection> &pool = idleConnections();
    for (int i = pool.size() - 1; i >= 0; --i) {
        if (pool.at(i).socket == socket || !pool.at(i).socket)
            pool.removeAt(i);
    }
    if (socket) {
        QObject::disconnect(socket, nullptr, socket, nullptr);
        socket->abort();
        // Deferred because dropIdle can run inside one of this socket's own signal handlers.
        socket->deleteLater();
    }
}

void keepIdle(const QUrl &server, QAbstractSocket *socket)
{
    if (!keepsConnections()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Reparented to the application object, so a pooled socket that nothing else ends is deleted
    // with it.
    socket->setParent(QCoreApplication::instance());
    // Anything the server sends or does now (a close above all) ends it.
    QObject::connect(socket, &QAbstractSocket::readyRead, socket, [socket] { dropIdle(socket); });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [socket] { dropIdle(socket); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] { dropIdle(socket); });
    // The timer is a child of the socket and dies with it; the object name lets takeIdle find it
    // and delete it when the socket is claimed.
    auto *expiry = new QTimer(socket);
    expiry->setObjectName(QStringLiteral("idleExpiry"));
    expiry->setSingleShot(true);
    QObject::connect(expiry, &QTimer::timeout, socket, [socket] { dropIdle(socket); });
    expiry->start(kIdleConnectionMs);
    idleConnections().append({server, socket});
}

// The replies of the application's thread, for the process's end.
QSet<ChunkPostReply *> &liveReplies()
{
    static QSet<ChunkPostReply *> live;
    return live;
}

// Returns the first pooled socket of the same origin, removing it from the pool and stripping its
// idle lambdas and expiry timer. A socket that is no longer connected, or that already holds
// unread bytes, cannot carry a fresh exchange: it is dropped and null is returned without trying
// further entries.
QAbstractSocket *takeIdle(const QUrl &server)
{
    QList<IdleConnection> &pool = idleConnections();
    for (int i = 0; i < pool.size(); ++i) {
        QAbstractSocket *socket = pool.at(i).socket;
        if (!socket || !sameOrigin(pool.at(i).server, server))
            continue;
        pool.removeAt(i);
        QObject::disconnect(socket, nullptr, socket, nullptr);
        delete socket->findChild<QTimer *>(QStringLiteral("idleExpiry"), Qt::FindDirectChildrenOnly);
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0) {
            dropIdle(socket);
            return nullptr;
        }
        return socket;
    }
    return nullptr;
}

// Listed codes get their specific error, other 5xx UnknownServerError, other 4xx
// UnknownContentError, and anything below 400 NoError. For example, 418 gives UnknownContentError
// and 302 gives NoError.
QNetworkReply::NetworkError statusError(int status)
{
    switch (status) {
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        break;
    }
    if (status >= 500)
        return QNetworkReply::UnknownServerError;
    return status >= 400 ? QNetworkReply::UnknownContentError : QNetworkReply::NoError;
}

// Five socket errors have a matching reply error; every other one becomes UnknownNetworkError.
QNetworkReply::NetworkError socketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// With a Location header, readHead stores the target of these statuses as
// RedirectionTargetAttribute; the reply itself never follows it.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

QByteArray requestHead(const QNetworkRequest &request, qint64 bodySize)
{
    const QUrl url = request.url();
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (portOrDefault(url) != (hasScheme(url, "https") ? 443 : 80))
        host += ':' + QByteArray::number(portOrDefault(url));
    QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: " + host
                      + "\r\nContent-Length: " + QByteArray::number(bodySize) + "\r\nConnection: keep-alive\r\n";
    for (const QByteArray &name : request.rawHeaderList())
        head += name + ": " + request.rawHeader(name) + "\r\n";
    return head + "\r\n";
}

} // namespace

// The head is built once and both buffers are kept, so a retry on a fresh connection can resend
// them. The reply is opened unbuffered, so reads go straight to readData.
ChunkPostReply::ChunkPostReply(const QNetworkRequest &request, const QByteArray &body, QObject *parent)
    : QNetworkReply(parent), m_head(requestHead(request, body.size())), m_payload(body)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::PostOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_listed = keepsConnections();
    if (m_listed)
        liveReplies().insert(this);
    // Queued: the caller connects to the reply's signals first.
    QMetaObject::invokeMethod(this, [this] { start(true); }, Qt::QueuedConnection);
}

// Unlisted first, so abortAll never reaches a destroyed reply. A socket still attached is aborted
// and deleted later, never pooled.
ChunkPostReply::~ChunkPostReply()
{
    if (m_listed)
        liveReplies().remove(this);
    if (!m_socket)
        return;
    QAbstractSocket *socket = m_socket;
    detach();
    socket->abort();
    socket->deleteLater(); // this may run inside one of its signals
}

// Each pass lets dropIdle remove the first entry along with any dead ones, so the loop ends once
// the pool is empty, even when the first entry's socket is already null.
void ChunkPostReply::closeIdleConnections()
{
    while (!idleConnections().isEmpty())
        dropIdle(idleConnections().first().socket);
}

void ChunkPostReply::abortAll()
{
    // Iterates a copy, because each abort goes through fail and may change the set while the loop
    // runs.
    const QSet<ChunkPostReply *> live = liveReplies();
    for (ChunkPostReply *reply : live) {
        reply->disconnect();
        reply->abort();
    }
}

// Resets what one attempt on a socket accumulates and returns at once when the reply has already
// ended.
void ChunkPostReply::start(bool mayReuse)
{
    if (m_stage == Stage::Done)
        return;
    m_stage = Stage::Connecting;
    m_written = 0;
    m_received.clear();
    m_headScanned = 0;
    // Only http and https are spoken; any other scheme fails before a socket is made.
    if (!hasScheme(url(), "http") && !hasScheme(url(), "https")) {
        fail(ProtocolUnknownError, QStringLiteral("Protocol \"%1\" is unknown").arg(url().scheme()));
        return;
    }
    // A pooled socket is already connected, and encrypted for https, so the request goes out at
    // once. m_reused lets onDisconnected retry once on a new connection.
    QAbstractSocket *socket = mayReuse ? takeIdle(url()) : nullptr;
    m_reused = socket != nullptr;
    if (socket) {
        // Taken back from the application object; from here it ends in keepIdle, dropIdle or this
        // reply's destructor.
        socket->setParent(nullptr);
        attach(socket);
        send();
        return;
    }
    const quint16 port = quint16(portOrDefault(url()));
    if (hasScheme(url(), "https")) {
        auto *ssl = new QSslSocket;
        // No proxy: the socket connects straight to the server whatever the application's proxy
        // settings are.
        ssl->setProxy(QNetworkProxy::NoProxy);
        // Errors the caller listed before start are ignored from the handshake's outset.
        if (!m_ignoredSslErrors.isEmpty())
            ssl->ignoreSslErrors(m_ignoredSslErrors);
        attach(ssl);
        connect(ssl, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                &ChunkPostReply::onSslErrors);
        // Over TLS the request goes out only once the handshake is done; plain TCP sends on
        // connected.
        connect(ssl, &QSslSocket::encrypted, this, &ChunkPostReply::send);
        ssl->connectToHostEncrypted(url().host(), port);
    } else {
        auto *tcp = new QTcpSocket;
        tcp->setProxy(QNetworkProxy::NoProxy);
        attach(tcp);
        connect(tcp, &QTcpSocket::connected, this, &ChunkPostReply::send);
        tcp->connectToHost(url().host(), port);
    }
}

// Every connection takes this reply as its receiver, so detach can cut them all with one
// disconnect(this).
void ChunkPostReply::attach(QAbstractSocket *socket)
{
    m_socket = socket;
    // Over TLS, bytesWritten counts what the TLS layer took, which is all of
    // it at once: only the encrypted bytes tell what the kernel took.
    if (auto *ssl = qobject_cast<QSslSocket *>(socket))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &ChunkPostReply::onBytesWritten);
    else
        connect(socket, &QAbstractSocket::bytesWritten, this, &ChunkPostReply::onBytesWritten);
    connect(socket, &QAbstractSocket::readyRead, this, &ChunkPostReply::onReadyRead);
    connect(socket, &QAbstractSocket::errorOccurred, this, &ChunkPostReply::onSocketError);
    connect(socket, &QAbstractSocket::disconnected, this, &ChunkPostReply::onDisconnected);
}

// Keeps a copy of the TLS configuration so sslConfigurationImplementation still answers once the
// socket is gone. The socket is neither closed nor deleted here: the caller decides whether it is
// pooled or dropped.
void ChunkPostReply::detach()
{
    if (!m_socket)
        return;
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
        m_sslConfiguration = ssl->sslConfiguration();
    m_socket->disconnect(this);
    m_socket = nullptr;
}

// The stage guard keeps a repeated connected or encrypted signal from writing the request twice.
// Both writes only queue bytes in the socket; onBytesWritten tracks how many have left.
void ChunkPostReply::send()
{
    if (m_stage != Stage::Connecting)
        return;
    m_stage = Stage::Sending;
    // The whole chunk goes at once: nothing waits for acknowledgements.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->write(m_head);
    m_socket->write(m_payload);
}

// Works out what has left from what still waits, not by summing signal arguments, and never lets
// m_written go back. For example, with a 200-byte head, a 1000-byte payload and 300 bytes waiting,
// m_written is 900 and sent is 700 of 1000. Once nothing waits, m_written reaches 1200 and the
// stage moves to Head.
void ChunkPostReply::onBytesWritten()
{
    if (m_stage != Stage::Sending || !m_socket)
        return;
    const qint64 before = qBound<qint64>(0, m_written - m_head.size(), m_payload.size());
    // What still waits, encrypted or not, has not left; TLS adds a little to
    // each record, so a chunk reads as whole only once nothing waits.
    auto *ssl = qobject_cast<QSslSocket *>(m_socket);
    const qint64 waiting = m_socket->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0);
    m_written = qMax(m_written, m_head.size() + m_payload.size() - waiting);
    const qint64 sent = qBound<qint64>(0, m_written - m_head.size(), m_payload.size());
    if (m_written >= m_head.size() + m_payload.size())
        m_stage = Stage::Head;
    // Fires only when payload progress grew, so progress within the head and repeated counts emit
    // nothing.
    if (sent > before)
        emit uploadProgress(sent, m_payload.size());
}

// Appends each read to m_received and caps it, together with the content, at kMaxAnswerBytes. It
// then parses head and body as far as the bytes allow and resumes on the next read.
void ChunkPostReply::onReadyRead()
{
    if (m_stage == Stage::Answered)
        m_keepAlive = false; // more than the answer: nothing to trust the connection with
    if (m_stage == Stage::Done || m_stage == Stage::Answered || !m_socket)
        return;
    m_received += m_socket->readAll();
    if (m_received.size() + m_content.size() > ChunkPostReply::kMaxAnswerBytes) {
        fail(ProtocolFailure, tooLongText());
        return;
    }
    // An answer may come before the whole body went out (a refusal).
    if (m_stage != Stage::Body && !readHead())
        return;
    // A completed head leaves the stage at Body, so the bytes that followed the head are tried as
    // body in the same call.
    if (m_stage == Stage::Body && readBody())
        answered();
}

// Loops because 1xx answers are skipped and the next head may already be buffered. Lines are split
// on LF, so trimming removes the CR from each name and value, and repeated headers are joined with
// ", ". For example, "HTTP/1.1 204 No Content" gives status 204, reason "No Content" and a body
// length of 0.
bool ChunkPostReply::readHead()
{
    for (;;) {
        // Searched on from where the last read stopped: a head that comes a
        // byte at a time is not scanned again for every byte.
        const int end = m_received.indexOf("\r\n\r\n", m_headScanned);
        if (end < 0) {
            // Resumes three bytes back so a terminator split across two reads is still found.
            m_headScanned = qMax(0, m_received.size() - 3);
            if (m_received.size() > kMaxHeadBytes)
                fail(ProtocolFailure, tr("The answer's headers are too long"));
            return false;
        }
        m_headScanned = 0;
        const QList<QByteArray> lines = m_received.left(end).split('\n');
        m_received.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        bool ok = false;
        const int status = statusLine.size() >= 2 ? statusLine.at(1).toInt(&ok) : 0;
        if (!statusLine.first().startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            fail(ProtocolFailure, tr("The answer is not HTTP"));
            return false;
        }
        if (status < 200)
            continue; // an interim answer: the real one follows
        // HTTP/1.0 starts as closing and 1.1 as kept; the Connection headers below override
        // either.
        m_keepAlive = statusLine.first() != "HTTP/1.0";
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = lines.at(i).left(colon).trimmed();
            const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
            const QByteArray kept = rawHeader(name);
            setRawHeader(name, kept.isEmpty() ? value : kept + ", " + value);
            const QByteArray lower = name.toLower();
            if (lower == "content-length") {
                const qint64 length = value.toLongLong(&ok);
                // A malformed or negative length becomes -1, which readBody treats as a body that
                // ends with the connection.
                m_contentLength = ok && length >= 0 ? length : -1;
            } else if (lower == "transfer-encoding") {
                m_chunked = value.toLower().contains("chunked");
            } else if (lower == "connection" && value.toLower().contains("close")) {
                m_keepAlive = false;
            } else if (lower == "connection" && value.toLower().contains("keep-alive")) {
                m_keepAlive = true;
            }
        }
        // These statuses carry no body, whatever Content-Length says.
        if (status == 204 || status == 304)
            m_contentLength = 0;
        if (!m_chunked && m_contentLength < 0)
            m_keepAlive = false; // the body ends with the connection
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, statusLine.mid(2).join(' '));
        if (isRedirect(status) && !rawHeader("Location").isEmpty())
            setAttribute(QNetworkRequest::RedirectionTargetAttribute, QUrl::fromEncoded(rawHeader("Location")));
        m_stage = Stage::Body;
        emit metaDataChanged();
        // Checked only after metaDataChanged, so an oversize answer still exposes its status and
        // headers.
        if (m_contentLength > ChunkPostReply::kMaxAnswerBytes) {
            fail(ProtocolFailure, tooLongText());
            return false;
        }
        return true;
    }
}

// With a known length, waits until that many bytes are buffered and keeps exactly that many. For
// example, Content-Length 5 with 7 bytes buffered keeps 5 and makes the connection unfit for
// reuse. Without a length or chunking, the body is finished in onDisconnected.
bool ChunkPostReply::readBody()
{
    if (m_chunked)
        return readChunkedBody();
    if (m_contentLength < 0)
        return false; // until the server closes
    if (m_received.size() < m_contentLength)
        return false;
    if (m_received.size() > m_contentLength)
        m_keepAlive = false; // more than was announced: nothing to trust the connection with
    m_content = m_received.left(int(m_contentLength));
    m_received.clear();
    return true;
}

// Each chunk is a hex size line, with any ";" extension cut off, then the data and CRLF. For
// example, "5\r\nhello\r\n0\r\n\r\n" appends "hello", finds the zero chunk and an end at 11, and
// with 15 bytes in total keeps the connection.
bool ChunkPostReply::readChunkedBody()
{
    // Parsed from an offset, what was read dropped once per read: an answer
    // of many small chunks costs its size, not its square.
    int at = 0;
    const auto dropRead = [this, &at] { m_received.remove(0, at); };
    for (;;) {
        const int lineEnd = m_received.indexOf("\r\n", at);
        if (lineEnd < 0) {
            dropRead();
            return false;
        }
        QByteArray sizeText = m_received.mid(at, lineEnd - at);
        const int extension = sizeText.indexOf(';');
        if (extension >= 0)
            sizeText.truncate(extension);
        bool ok = false;
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        // Bounding the size against what m_content already holds keeps the content within int
        // range; a bad or negative size fails the reply.
        if (!ok || size < 0 || size > std::numeric_limits<int>::max() - m_content.size()) {
            fail(ProtocolFailure, tr("The answer's chunks are malformed"));
            return false;
        }
        if (size == 0) {
            // Trailers, if any, end with an empty line.
            const int end = m_received.indexOf("\r\n\r\n", lineEnd);
            if (end < 0) {
                dropRead();
                return false;
            }
            if (m_received.size() > end + 4)
                m_keepAlive = false; // more than the body: nothing to trust the connection with
            m_received.clear();
            return true;
        }
        // Waits until the whole chunk and the two bytes after it are buffered.
        if (m_received.size() < lineEnd + 2 + size + 2) {
            dropRead();
            return false;
        }
        m_content.append(m_received.constData() + lineEnd + 2, int(size));
        at = lineEnd + 2 + int(size) + 2;
    }
}

// Clears the ignore-all flag and emits sslErrors so a receiver can call ignoreSslErrors
// synchronously. The answer is applied only if that socket is still attached, because a receiver
// may have aborted the reply.
void ChunkPostReply::onSslErrors(const QList<QSslError> &errors)
{
    auto *ssl = qobject_cast<QSslSocket *>(m_socket);
    if (!ssl)
        return;
    m_ignoreSslErrors = false;
    m_sslConfiguration = ssl->sslConfiguration();
    emit sslErrors(errors);
    if (m_socket != ssl)
        return;
    if (m_ignoreSslErrors)
        ssl->ignoreSslErrors();
    else if (!m_ignoredSslErrors.isEmpty())
        ssl->ignoreSslErrors(m_ignoredSslErrors); // the handshake goes on only if these are all
}

// Reads any bytes still waiting first, since a server may answer and close at once. A remote close
// then goes through onDisconnected, which can still complete a close-delimited body or retry;
// other errors fail the reply with the mapped error.
void ChunkPostReply::onSocketError()
{
    if (m_stage == Stage::Done || m_stage == Stage::Answered || !m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    const QString text = m_socket->errorString();
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
    // A failure during that last read ends the handling here.
    if (m_stage == Stage::Done)
        return;
    if (error != QAbstractSocket::RemoteHostClosedError) {
        fail(socketError(error), text);
        return;
    }
    onDisconnected();
}

// A close-delimited body is complete at close. A reused connection that closed before any answer
// byte arrived is retried on a new one, and start(false) never reuses, so this happens at most
// once. Anything else fails.
void ChunkPostReply::onDisconnected()
{
    if (m_stage == Stage::Done || m_stage == Stage::Answered)
        return;
    if (m_stage == Stage::Body && !m_chunked && m_contentLength < 0) {
        m_content = m_received;
        m_received.clear();
        answered();
        return;
    }
    if (m_reused && m_stage != Stage::Body && m_received.isEmpty()) {
        // The server let a kept connection go as the chunk went out: once
        // more, on a new one.
        QAbstractSocket *socket = m_socket;
        // Detached before the retry so the old socket's later signals no longer reach this reply.
        detach();
        dropIdle(socket);
        start(false);
        return;
    }
    fail(RemoteHostClosedError, QStringLiteral("The server has closed the connection"));
}

void ChunkPostReply::answered()
{
    m_stage = Stage::Answered;
    // Reported from the event loop, not inside the socket's signal: a
    // receiver may open a dialog, and the next chunk that takes this
    // connection meanwhile would never hear its answer there.
    QMetaObject::invokeMethod(this, &ChunkPostReply::succeed, Qt::QueuedConnection);
}

// The socket is pooled only when keep-alive held, nothing beyond the answer arrived or waits to be
// written, and it is still connected; otherwise it is closed. Statuses of 400 and up become the
// reply's error with the reason phrase as its text. readyRead, downloadProgress and finished still
// fire, so the body of an error answer can be read.
void ChunkPostReply::succeed()
{
    if (m_stage != Stage::Answered)
        return; // aborted meanwhile
    const int status = attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QAbstractSocket *socket = m_socket;
    detach();
    if (socket && m_keepAlive && m_received.isEmpty() && socket->bytesAvailable() == 0
        && socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
        keepIdle(url(), socket);
    else if (socket)
        dropIdle(socket);
    m_stage = Stage::Done;
    const NetworkError error = statusError(status);
    if (error != NoError)
        setError(error, attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    // Set before the signals so isFinished holds inside their handlers.
    setFinished(true);
    if (!m_content.isEmpty())
        emit readyRead();
    emit downloadProgress(m_content.size(), m_content.size());
    if (error != NoError)
        emit errorOccurred(error);
    emit finished();
}

// Never pools the socket. Done is set before the signals, so a queued succeed returns at once and
// the detached socket reaches this reply no more.
void ChunkPostReply::fail(NetworkError error, const QString &text)
{
    QAbstractSocket *socket = m_socket;
    detach();
    if (socket)
        dropIdle(socket);
    m_stage = Stage::Done;
    setError(error, text);
    setFinished(true);
    emit errorOccurred(error);
    emit finished();
}

// Does nothing once the reply has ended, so repeated aborts emit finished only once.
void ChunkPostReply::abort()
{
    if (m_stage != Stage::Done)
        fail(OperationCanceledError, QStringLiteral("Operation canceled"));
}

// onSslErrors clears this before each emission and reads it right after, so it takes effect only
// when called from a receiver of sslErrors.
void ChunkPostReply::ignoreSslErrors()
{
    m_ignoreSslErrors = true;
}

// Kept for later handshakes: start hands them to each new TLS socket and onSslErrors applies them
// again.
void ChunkPostReply::ignoreSslErrorsImplementation(const QList<QSslError> &errors)
{
    m_ignoredSslErrors = errors;
}

// Once no TLS socket is attached, falls back to the copy taken in detach or onSslErrors.
void ChunkPostReply::sslConfigurationImplementation(QSslConfiguration &configuration) const
{
    auto *ssl = qobject_cast<QSslSocket *>(m_socket);
    configuration = ssl ? ssl->sslConfiguration() : m_sslConfiguration;
}

bool ChunkPostReply::isSequential() const
{
    return true;
}

// Unread content from m_readOffset on, plus whatever the QIODevice base class still holds.
qint64 ChunkPostReply::bytesAvailable() const
{
    return m_content.size() - m_readOffset + QNetworkReply::bytesAvailable();
}

// Copies from m_content at m_readOffset. With nothing left it returns -1 once the reply is Done,
// marking the end, and 0 while more may come.
qint64 ChunkPostReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin(maxSize, m_content.size() - m_readOffset);
    if (count <= 0)
        return m_stage == Stage::Done ? -1 : 0;
    std::memcpy(data, m_content.constData() + m_readOffset, size_t(count));
    m_readOffset += count;
    return count;
}

QString ChunkPostReply::tooLongText()
{
    return tr("The answer is too long");
}
