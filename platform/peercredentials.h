#pragma once
// Which local user holds the far end of a loopback TCP connection: asked of
// the kernel for that one socket (netlink sock_diag), or, where that is not
// available, read from its socket tables (/proc/net/tcp and /proc/net/tcp6),
// which cost time with every socket on the machine.

#include <QByteArray>
#include <QHostAddress>

class QAbstractSocket;

class PeerCredentials
{
public:
    static constexpr qint64 kUnknownUser = -1;

    // The user that owns the socket whose own end is peer:peerPort and whose
    // far end is local:localPort; kUnknownUser when no live socket matches.
    static qint64 tcpOwner(const QHostAddress &peer, quint16 peerPort, const QHostAddress &local,
                           quint16 localPort);
    // The lookup through sock_diag, by the exact address pair; false when
    // sock_diag cannot be used.
    static bool diagOwner(const QHostAddress &peer, quint16 peerPort, const QHostAddress &local,
                          quint16 localPort, qint64 *owner);
    // The same lookup in the text of one socket table.
    static qint64 ownerInTable(const QByteArray &table, const QHostAddress &peer, quint16 peerPort,
                               const QHostAddress &local, quint16 localPort);
    static qint64 currentUser();
    // A peer is served only when its user is known and is our own.
    static bool sameUser(qint64 peerUser, qint64 ownUser);
    // The decision for an accepted connection.
    static bool isOwnUser(const QAbstractSocket &socket);
};
