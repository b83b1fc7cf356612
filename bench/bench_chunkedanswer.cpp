// How long the upload chunk's reply takes to read an answer sent in chunked
// transfer encoding with 1-byte chunks (the slowest form a server or a proxy
// may choose), from a peer on the loopback that writes it in one go. The
// time should grow with the answer's size, not with its square.
// Run by hand: bench_chunkedanswer [KiB of answer body, 1024 unless given]

#include "api/chunk-post-reply.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int kib = argc > 1 ? QByteArray(argv[1]).toInt() : 1024;
    QByteArray answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    answer.reserve(answer.size() + kib * 1024 * 6 + 5);
    for (int i = 0; i < kib * 1024; ++i)
        answer += QByteArray("1\r\n") + char('a' + i % 26) + "\r\n";
    answer += "0\r\n\r\n";

    QTcpServer peer;
    peer.listen(QHostAddress::LocalHost);
    QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&] {
        QTcpSocket *socket = peer.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &answer] {
            if (!socket->readAll().endsWith("body"))
                return;
            socket->write(answer);
        });
    });
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/up").arg(peer.serverPort())));
    QElapsedTimer timer;
    timer.start();
    ChunkPostReply reply(request, "body");
    QEventLoop loop;
    QObject::connect(&reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 ms = timer.elapsed();
    const qint64 read = reply.readAll().size();
    std::printf("answer body %d KiB in 1-byte chunks (%lld bytes on the wire): read %lld bytes in %lld ms%s\n",
                kib, qint64(answer.size()), read, ms, reply.error() == QNetworkReply::NoError ? "" : " (failed)");
    return read == kib * 1024 ? 0 : 1;
}
