#include "platform/peercredentials.h"

#include <QAbstractSocket>
#include <QFile>
#include <QList>
#include <cstring>
#include <unistd.h>

namespace {

const int kLocalColumn = 1;
const int kRemoteColumn = 2;
const int kStateColumn = 3;
const int kUidColumn = 7;
// Sockets in TIME_WAIT no longer belong to anyone; the table shows them as uid 0.
const QByteArray kTimeWaitState = "06";

// One "ADDRESS:PORT" column. The kernel prints each 32-bit word of the
// address as the machine reads it from network order, so the word's
// in-memory bytes are the address bytes.
bool parseEndpoint(const QByteArray &column, QHostAddress *address, quint16 *port)
{
    const int colon = column.indexOf(':');
    const QByteArray hex = column.left(colon);
    if (colon < 0 || (hex.size() != 8 && hex.size() != 32))
        return false;
    bool ok = false;
    *port = column.mid(colon + 1).toUShort(&ok, 16);
    if (!ok)
        return false;
    quint8 bytes[16];
    for (int word = 0; word < hex.size() / 8; ++word) {
        const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    if (hex.size() == 8) {
        quint32 ipv4 = 0;
        for (int i = 0; i < 4; ++i)
            ipv4 = (ipv4 << 8) | bytes[i];
        address->setAddress(ipv4);
    } else {
        address->setAddress(bytes);
    }
    return true;
}

bool sameEndpoint(const QByteArray &column, const QHostAddress &address, quint16 port)
{
    QHostAddress parsed;
    quint16 parsedPort = 0;
    return parseEndpoint(column, &parsed, &parsedPort) && parsedPort == port
           && parsed.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
}

QByteArray readTable(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

qint64 PeerCredentials::ownerInTable(const QByteArray &table, const QHostAddress &peer, quint16 peerPort,
                                     const QHostAddress &local, quint16 localPort)
{
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() <= kUidColumn || columns.at(kStateColumn) == kTimeWaitState)
            continue;
        if (!sameEndpoint(columns.at(kLocalColumn), peer, peerPort)
            || !sameEndpoint(columns.at(kRemoteColumn), local, localPort))
            continue;
        bool ok = false;
        const qint64 uid = columns.at(kUidColumn).toLongLong(&ok);
        if (ok && uid >= 0)
            return uid;
    }
    return kUnknownUser;
}

qint64 PeerCredentials::tcpOwner(const QHostAddress &peer, quint16 peerPort, const QHostAddress &local,
                                 quint16 localPort)
{
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const qint64 uid = ownerInTable(readTable(path), peer, peerPort, local, localPort);
        if (uid != kUnknownUser)
            return uid;
    }
    return kUnknownUser;
}

qint64 PeerCredentials::currentUser()
{
    return qint64(getuid());
}

bool PeerCredentials::sameUser(qint64 peerUser, qint64 ownUser)
{
    return peerUser != kUnknownUser && peerUser == ownUser;
}

bool PeerCredentials::isOwnUser(const QAbstractSocket &socket)
{
    const qint64 owner = tcpOwner(socket.peerAddress(), socket.peerPort(), socket.localAddress(),
                                  socket.localPort());
    return sameUser(owner, currentUser());
}
