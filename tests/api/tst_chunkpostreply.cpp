// The reply that posts upload chunks over its own connection: what it sends,
// how it reads each kind of answer, how it keeps and replaces connections,
// and certificates, against a scripted peer on loopback and the fake server
// over HTTPS.

#include "api/chunk-post-reply.h"
#include "common/freeport.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "fakeserver.h"

#include <QSignalSpy>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

namespace {

// Reads whole requests (head and Content-Length body) and answers each as
// the script says; records them and counts connections.
class ScriptedPeer : public QTcpServer
{
public:
    // The socket, the request's number (from 0), the request.
    using Script = std::function<void(QTcpSocket *, int, const QByteArray &)>;

    // Listens on a loopback port chosen by the system; each accepted socket is counted and read as
    // its data arrives.
    explicit ScriptedPeer(Script script) : m_script(std::move(script))
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection, since one newConnection signal can stand for more
            // than one.
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            }
        });
    }

    QUrl url(const QString &path = QStringLiteral("/up/x?ret-json=1")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }

    // Both are public so tests can read them and reset them between rounds.
    int connections = 0;
    QList<QByteArray> requests;

private:
    void readFrom(QTcpSocket *socket)
    {
        // Each socket keeps its own buffer, because one request may arrive across several
        // readyRead signals.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // Loops because one read may hold several whole requests, as when a reply reuses the
        // connection.
        for (;;) {
            const int headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = buffer.left(headEnd);
            // The header is searched case-insensitively and its value runs to the next CR: for
            // Content-Length: 10, at+16 skips the 16-character name and reads 10; with no such
            // header the body length is 0.
            const int at = head.toLower().indexOf("content-length: ");
            const int length = at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toInt();
            // Waits for more data until the head, the blank line and the announced body are all
            // in.
            if (buffer.size() < headEnd + 4 + length)
                return;
            const QByteArray request = buffer.left(headEnd + 4 + length);
            buffer.remove(0, request.size());
            requests << request;
            // The index is the request's position in requests, counted from 0 across all
            // connections.
            m_script(socket, requests.size() - 1, request);
        }
    }

    Script m_script;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

void answer(QTcpSocket *socket, const QByteArray &text)
{
    socket->write(text);
    socket->flush();
}

// A complete 200 answer whose 7-byte body is the quoted string "fid-1".
const QByteArray kOk = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n\"fid-1\"";

QNetworkRequest chunkRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Raw headers the reply must pass on; sendsTheRequestWhole checks that Content-Range reaches
    // the peer as written.
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=b");
    request.setRawHeader("Content-Range", "bytes 0-9/20");
    return request;
}

// The reply's end: its status, error and body.
struct Ending
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    int finishedCount = 0;
};

Ending waitForEnd(QNetworkReply *reply)
{
    // The spy is attached after the reply exists, so a finished emitted inside the constructor
    // would be missed; the counts of 1 the tests assert show it comes later from the event loop.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (reply->isRunning())
        finished.wait(waits::kSucceedsMs);
    QTest::qWait(20); // a second finished would come now
    Ending ending;
    ending.finishedCount = finished.size();
    // The status is 0 when no status line was read.
    ending.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    ending.error = reply->error();
    ending.body = reply->readAll();
    return ending;
}

} // namespace

class TestChunkPostReply : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ChunkPostReply::closeIdleConnections(); }

    void sendsTheRequestWhole()
    {
        ScriptedPeer peer([](QTcpSocket *socket, int, const QByteArray &) { answer(socket, kOk); });
        // 3 MiB, 3145728 bytes, filled with i*13 so that any reordered or dropped byte changes the
        // comparison.
        QByteArray body(3 << 20, '\0');
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(i * 13);
        ChunkPostReply reply(chunkRequest(peer.url()), body);
        QSignalSpy progress(&reply, &QNetworkReply::uploadProgress);
        const Ending ending = waitForEnd(&reply);
        QCOMPARE(ending.status, 200);
        QCOMPARE(ending.body, QByteArray("\"fid-1\""));
        QCOMPARE(peer.requests.size(), 1);
        const QByteArray request = peer.requests.first();
        const QByteArray head = request.left(request.indexOf("\r\n\r\n") + 4);
        QVERIFY2(head.startsWith("POST /up/x?ret-json=1 HTTP/1.1\r\n"), head.constData());
        QVERIFY(head.contains(QStringLiteral("\r\nHost: 127.0.0.1:%1\r\n").arg(peer.serverPort()).toLatin1()));
        // Content-Length is the size of the whole body, not the 0-9 of Content-Range, which is
        // passed through unread.
        QVERIFY(head.contains("\r\nContent-Length: 3145728\r\n"));
        QVERIFY(head.contains("\r\nContent-Range: bytes 0-9/20\r\n"));
        QVERIFY(request.mid(head.size()) == body);
        QVERIFY(!progress.isEmpty());
        // The last progress report counts every byte as sent, out of the same total.
        QCOMPARE(progress.last(), (QList<QVariant>{qint64(body.size()), qint64(body.size())}));
    }

    void readsEachKindOfAnswer_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("length") << kOk << false << 200 << int(QNetworkReply::NoError) << QByteArray("\"fid-1\"");
        // Chunks of 4, 10 (hex a) and 2 bytes join into {"success":true}; the ;x=1 extension and
        // the X-End trailer are skipped.
        QTest::newRow("chunked, extension and trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=1\r\n{\"su\r\n"
                          "a\r\nccess\":tru\r\n2\r\ne}\r\n0\r\nX-End: 1\r\n\r\n")
            << false << 200 << int(QNetworkReply::NoError) << QByteArray("{\"success\":true}");
        // With no length and no chunking, the body ends where the peer closes.
        QTest::newRow("until the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nall of it") << true << 200
                                         << int(QNetworkReply::NoError) << QByteArray("all of it");
        // The 100 Continue answer is skipped, and the 201 after it becomes the reply's result.
        QTest::newRow("interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok") << false
            << 201 << int(QNetworkReply::NoError) << QByteArray("ok");
        // A 500 keeps its body and also sets InternalServerError.
        QTest::newRow("server error") << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 3\r\n\r\nbad") << false
                                      << 500 << int(QNetworkReply::InternalServerError) << QByteArray("bad");
        // A body shorter than announced, followed by a close, gives an error and discards what was
        // read.
        QTest::newRow("cut in the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf") << true
                                         << 200 << int(QNetworkReply::RemoteHostClosedError) << QByteArray();
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-x\r\n\r\n") << false << 0
                                  << int(QNetworkReply::ProtocolFailure) << QByteArray();
        // zz is not a hex size; the status already read stays 200, alongside ProtocolFailure.
        QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                        << false << 200 << int(QNetworkReply::ProtocolFailure) << QByteArray();
        // A length this large fails with ProtocolFailure although no body follows and the peer
        // never closes.
        QTest::newRow("announced too long") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n")
                                            << false << 200 << int(QNetworkReply::ProtocolFailure) << QByteArray();
        // 17 MiB with no length and no close: the reply fails once the data passes its limit
        // instead of waiting for a close that never comes.
        QTest::newRow("too long until the close")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\n") + QByteArray(17 << 20, 'x') << false << 200
            << int(QNetworkReply::ProtocolFailure) << QByteArray();
        // The peer closes without sending anything, so there is no status and the error is a
        // remote close.
        QTest::newRow("closed unanswered") << QByteArray() << true << 0 << int(QNetworkReply::RemoteHostClosedError)
                                           << QByteArray();
    }
    void readsEachKindOfAnswer()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, closeAfter);
        QFETCH(int, status);
        QFETCH(int, error);
        QFETCH(QByteArray, body);
        ScriptedPeer peer([&](QTcpSocket *socket, int, const QByteArray &) {
            answer(socket, text);
            if (closeAfter)
                socket->disconnectFromHost();
        });
        ChunkPostReply reply(chunkRequest(peer.url()), "0123456789");
        const Ending ending = waitForEnd(&reply);
        // Every row, failures included, ends with exactly one finished.
        QCOMPARE(ending.finishedCount, 1);
        QCOMPARE(ending.status, status);
        QCOMPARE(int(ending.error), error);
        QCOMPARE(ending.body, body);
    }

    // An answer of 1-byte chunks, which comes a few bytes at a time (lines
    // and chunks cut anywhere, the head too), reads whole and in order.
    void answerOfOneByteChunksReadsWhole_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("all at once") << 0;
        QTest::newRow("7 bytes at a time") << 7;
    }
    void answerOfOneByteChunksReadsWhole()
    {
        QFETCH(int, piece);
        QByteArray body;
        // 3000 bytes cycling through a to z, each sent as its own 6-byte chunk of the form
        // 1\r\nX\r\n.
        for (int i = 0; i < 3000; ++i)
            body += char('a' + i % 26);
        QByteArray text = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (const char byte : body)
            text += "1\r\n" + QByteArray(1, byte) + "\r\n";
        text += "0\r\n\r\n";
        ScriptedPeer peer([&](QTcpSocket *socket, int, const QByteArray &) {
            if (piece == 0) {
                answer(socket, text);
                return;
            }
            // Each piece from the event loop: the reply reads between them.
            auto *pieces = new QTimer(socket);
            // Pieces of 7 bytes never line up with the 6-byte chunks, so sizes, data and line ends
            // get cut at every offset over the run; at starts from 0 because the property is unset
            // at first.
            connect(pieces, &QTimer::timeout, socket, [socket, pieces, &text, piece] {
                const int at = pieces->property("at").toInt();
                answer(socket, text.mid(at, piece));
                pieces->setProperty("at", at + piece);
                if (at + piece >= text.size())
                    pieces->stop();
            });
            // An interval of 0 fires about once per pass of the event loop, which lets the reply
            // read between pieces.
            pieces->start(0);
        });
        ChunkPostReply reply(chunkRequest(peer.url()), "0123456789");
        const Ending ending = waitForEnd(&reply);
        QCOMPARE(ending.error, QNetworkReply::NoError);
        QCOMPARE(ending.status, 200);
        QCOMPARE(ending.body, body);
    }

    void redirectNamesItsTarget()
    {
        ScriptedPeer peer([](QTcpSocket *socket, int, const QByteArray &) {
            answer(socket, "HTTP/1.1 307 Moved\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n");
        });
        ChunkPostReply reply(chunkRequest(peer.url()), "0123456789");
        const Ending ending = waitForEnd(&reply);
        QCOMPARE(ending.status, 307);
        // The Location comes back as sent, still relative, neither resolved nor followed.
        QCOMPARE(reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl(), QUrl("/elsewhere"));
        QCOMPARE(reply.operation(), QNetworkAccessManager::PostOperation);
    }

    // The next chunk to the same server goes over the same connection; one
    // the server let go meanwhile is replaced without a failure.
    void connectionsAreKeptAndReplaced()
    {
        bool dropSecond = false;
        ScriptedPeer peer([&](QTcpSocket *socket, int index, const QByteArray &) {
            // Aborting on the second request drops the kept connection exactly when a reply reuses
            // it.
            if (index == 1 && dropSecond) {
                socket->abort(); // as a server whose keep-alive time ran out
                return;
            }
            answer(socket, kOk);
        });
        for (int i = 0; i < 3; ++i) {
            ChunkPostReply reply(chunkRequest(peer.url()), "0123456789");
            QCOMPARE(waitForEnd(&reply).status, 200);
        }
        // Three replies in a row share one connection.
        QCOMPARE(peer.connections, 1);
        QCOMPARE(peer.requests.size(), 3);

        // Closing idle connections makes the next round open a fresh one, so the counts start
        // again from zero.
        ChunkPostReply::closeIdleConnections();
        peer.requests.clear();
        peer.connections = 0;
        dropSecond = true;
        for (int i = 0; i < 2; ++i) {
            ChunkPostReply reply(chunkRequest(peer.url()), "0123456789");
            const Ending ending = waitForEnd(&reply);
            QCOMPARE(ending.status, 200);
            QCOMPARE(ending.finishedCount, 1);
        }
        // The first reply opens connection 1, the second reuses it and is dropped, then resends
        // over connection 2: two connections, three requests, and the second reply still ends with
        // 200 and a single finished.
        QCOMPARE(peer.connections, 2);
        QCOMPARE(peer.requests.size(), 3); // the dropped one was sent again
    }

    // A connection whose answer says close, or says more than it announced,
    // carries nothing more.
    void connectionsThatEndAreNotKept_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("close") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok");
        // Two bytes are announced and seven more follow; the extra data keeps the connection from
        // being used for the next answer.
        QTest::newRow("more than announced") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA");
        QTest::newRow("more than the chunks")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\nEXTRA");
    }
    void connectionsThatEndAreNotKept()
    {
        QFETCH(QByteArray, text);
        ScriptedPeer peer([&](QTcpSocket *socket, int, const QByteArray &) { answer(socket, text); });
        for (int i = 0; i < 2; ++i) {
            ChunkPostReply reply(chunkRequest(peer.url()), "0123456789");
            const Ending ending = waitForEnd(&reply);
            QCOMPARE(ending.status, 200);
            QCOMPARE(ending.body, QByteArray("ok"));
        }
        // Two replies need two connections, because neither connection was kept for reuse.
        QCOMPARE(peer.connections, 2);
    }

    // A receiver may open a dialog when a chunk is answered, and another chunk
    // to the same server may go while it is open: that one is answered too.
    void anotherChunkIsAnsweredWhileTheAnswerIsHandled()
    {
        ScriptedPeer peer([](QTcpSocket *socket, int index, const QByteArray &) {
            // The first request gets a 468 answer and every later one gets kOk.
            answer(socket, index == 0 ? "HTTP/1.1 468 Password\r\nContent-Length: 2\r\n\r\n{}" : kOk);
        });
        ChunkPostReply first(chunkRequest(peer.url()), "0123456789");
        int secondStatus = 0;
        connect(&first, &QNetworkReply::finished, this, [&] {
            // What a modal dialog does: an event loop of its own.
            ChunkPostReply second(chunkRequest(peer.url()), "0123456789");
            QEventLoop dialog;
            connect(&second, &QNetworkReply::finished, &dialog, &QEventLoop::quit);
            QTimer::singleShot(waits::kSucceedsMs, &dialog, &QEventLoop::quit);
            // The nested loop runs while first's finished handler is still on the stack, so second
            // must be answered from inside it.
            dialog.exec();
            secondStatus = second.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        });
        QCOMPARE(waitForEnd(&first).status, 468);
        // secondStatus is set whether or not second finished in time; 200 means it was answered
        // during the first one's handler.
        QCOMPARE(secondStatus, 200);
        QCOMPARE(peer.connections, 1); // over the connection the first one left
    }

    // Only http and https are spoken; nothing is sent for another scheme.
    void otherSchemesAreRefused()
    {
        ScriptedPeer peer([](QTcpSocket *socket, int, const QByteArray &) { answer(socket, kOk); });
        QUrl url = peer.url();
        url.setScheme(QStringLiteral("ftp"));
        ChunkPostReply reply(chunkRequest(url), "0123456789");
        // The refusal still ends the reply through one finished signal, with ProtocolUnknownError.
        const Ending ending = waitForEnd(&reply);
        QCOMPARE(ending.error, QNetworkReply::ProtocolUnknownError);
        QCOMPARE(ending.finishedCount, 1);
        QCOMPARE(peer.connections, 0);
    }

    void abortEndsAWaitingReply()
    {
        ScriptedPeer peer([](QTcpSocket *, int, const QByteArray &) {}); // never answers
        ChunkPostReply reply(chunkRequest(peer.url()), "0123456789");
        QSignalSpy finished(&reply, &QNetworkReply::finished);
        // The request must reach the peer first, so that the abort ends a reply that is waiting
        // for its answer.
        TRY_COMPARE(peer.requests.size(), 1);
        reply.abort();
        // A second abort emits no further finished.
        reply.abort();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(reply.error(), QNetworkReply::OperationCanceledError);
        QVERIFY(reply.isFinished());
    }

    void refusedConnectionFails()
    {
        // freePort gives a port with no listener, so the connection is refused.
        const quint16 port = freePort(); // nothing listens there
        ChunkPostReply reply(chunkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/up").arg(port))), "x");
        const Ending ending = waitForEnd(&reply);
        QCOMPARE(ending.error, QNetworkReply::ConnectionRefusedError);
        QCOMPARE(ending.finishedCount, 1);
    }

    // An untrusted certificate is shown through the reply's sslErrors, with
    // the server's certificate; the chunk goes only when it is accepted there.
    void certificatesAreSettledThroughTheReply_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << "all" << true;
        QTest::newRow("refused") << "none" << false;
        QTest::newRow("the errors shown, listed") << "shown" << true;
        QTest::newRow("another error listed") << "other" << false;
    }
    void certificatesAreSettledThroughTheReply()
    {
        QFETCH(QString, answer);
        QFETCH(bool, accept);
        FakeServerOptions options;
        options.https = true;
        FakeServer server(options);
        QVERIFY(server.start() != 0);
        // The fake server has no such upload path, so an accepted chunk gets a 404 from it, which
        // proves the chunk was sent.
        ChunkPostReply reply(chunkRequest(server.url().resolved(QUrl("/no/such/upload"))), "0123456789");
        QSslCertificate seen;
        connect(&reply, &QNetworkReply::sslErrors, this, [&](const QList<QSslError> &errors) {
            // The peer certificate is read inside the sslErrors slot, while the handshake is still
            // in progress.
            seen = reply.sslConfiguration().peerCertificate();
            // all ignores every error and shown ignores exactly the errors given; none ignores
            // nothing, and other ignores only a revocation that is not among them, so those two
            // leave the handshake failing.
            if (answer == "all")
                reply.ignoreSslErrors();
            else if (answer == "shown")
                reply.ignoreSslErrors(errors);
            else if (answer == "other")
                reply.ignoreSslErrors({QSslError(QSslError::CertificateRevoked, seen)});
        });
        const Ending ending = waitForEnd(&reply);
        // The certificate shown is the server's own, in both the accepted and the refused rows.
        QCOMPARE(seen, QSslCertificate(server.certificatePem()));
        if (accept) {
            QCOMPARE(ending.status, 404);
            QCOMPARE(server.requestsTo("/no/such/upload").size(), 1);
            // The recorded request arrived over TLS.
            QVERIFY(server.requestsTo("/no/such/upload").first().tls);
        } else {
            QCOMPARE(ending.error, QNetworkReply::SslHandshakeFailedError);
            // A refused handshake sends nothing, so the server records no request.
            QVERIFY(server.requests().isEmpty());
        }
    }
};

TOVRIN_TEST_MAIN(TestChunkPostReply)
#include "tst_chunkpostreply.moc"
