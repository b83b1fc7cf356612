#pragma once
// A forward proxy on the loopback that notes what it is asked ("CONNECT
// host:port" for a tunnel, "POST http://host/path" for a request in plain) and
// takes every host for 127.0.0.1. A test can so name a server that is not a
// loopback address (Qt asks no proxy for those) while nothing leaves the machine.
// A request in plain goes on with "Connection: close": one request per connection.

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class LoggingProxy : public QTcpServer
{
public:
    explicit LoggingProxy(QObject *parent = nullptr) : QTcpServer(parent)
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = nextPendingConnection())
                serve(client);
        });
    }

    // As http_proxy and https_proxy name it.
    QByteArray address() const { return "http://127.0.0.1:" + QByteArray::number(serverPort()); }

    QStringList asked;

private:
    void serve(QTcpSocket *client)
    {
        auto *head = new QByteArray;
        connect(client, &QObject::destroyed, this, [head] { delete head; });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client, head] {
            *head += client->readAll();
            const int end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            disconnect(client, &QTcpSocket::readyRead, this, nullptr);
            const QList<QByteArray> line = head->left(head->indexOf("\r\n")).split(' ');
            if (line.size() != 3) {
                client->abort();
                return;
            }
            asked << QString::fromLatin1(line.at(0) + ' ' + line.at(1));
            if (line.at(0) == "CONNECT") {
                const quint16 port = line.at(1).mid(line.at(1).lastIndexOf(':') + 1).toUShort();
                relay(client, port, "HTTP/1.1 200 Connection established\r\n\r\n", QByteArray());
                return;
            }
            const QUrl target = QUrl::fromEncoded(line.at(1));
            QByteArray request = line.at(0) + ' ' + target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                                 + ' ' + line.at(2) + "\r\n";
            for (const QByteArray &header : head->left(end).split('\n').mid(1)) {
                const QByteArray name = header.left(header.indexOf(':')).trimmed().toLower();
                if (name != "connection" && name != "proxy-connection")
                    request += header.trimmed() + "\r\n";
            }
            request += "Connection: close\r\n\r\n" + head->mid(end + 4);
            relay(client, quint16(target.port(80)), QByteArray(), request);
        });
    }

    // Joins client to the server on port: answers the client with toClient
    // once connected there, then passes toServer and all that follows.
    void relay(QTcpSocket *client, quint16 port, const QByteArray &toClient, const QByteArray &toServer)
    {
        auto *server = new QTcpSocket(client);
        server->setProxy(QNetworkProxy::NoProxy);
        connect(server, &QTcpSocket::connected, client, [client, server, toClient, toServer] {
            client->write(toClient);
            server->write(toServer + client->readAll());
            connect(client, &QTcpSocket::readyRead, server, [client, server] { server->write(client->readAll()); });
        });
        connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
        connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(server, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, server, [server] { server->disconnectFromHost(); });
        server->connectToHost(QHostAddress::LocalHost, port);
    }
};
