#include "platform/peercredentials.h"

#include <QAbstractSocket>
#include <QFile>
#include <QList>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <mutex>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const int kLocalColumn = 1;
const int kRemoteColumn = 2;
const int kStateColumn = 3;
const int kUidColumn = 7;
// Sockets in TIME_WAIT no longer belong to anyone; the table shows them as uid 0.
const QByteArray kTimeWaitState = "06";
const int kTimeWaitStateCode = 6;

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

// An address as sock_diag wants it: the family and the bytes in network order.
int diagAddress(const QHostAddress &address, __be32 out[4])
{
    std::memset(out, 0, 4 * sizeof(__be32));
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        out[0] = htonl(address.toIPv4Address());
        return AF_INET;
    }
    const Q_IPV6ADDR ipv6 = address.toIPv6Address();
    std::memcpy(out, ipv6.c, 16);
    return AF_INET6;
}

struct DiagRequest
{
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// One netlink socket serves every lookup of the process: making one for each
// connection cost more than the lookup itself.
struct DiagSocket
{
    std::mutex mutex;
    int fd = -1;
    __u32 sequence = 0;

    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

DiagSocket &diagSocket()
{
    static DiagSocket socket;
    return socket;
}

// Sends the request and takes its reply into reply: the reply's size, or -1
// when sock_diag cannot be used. Only the reply that carries the request's
// sequence number answers it; after any failure, a time-out included, the
// next lookup starts on a new socket, so no late reply is left to read.
ssize_t askKernel(DiagRequest message, char *reply, size_t size)
{
    DiagSocket &diag = diagSocket();
    const std::lock_guard<std::mutex> lock(diag.mutex);
    if (diag.fd < 0) {
        diag.fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (diag.fd < 0)
            return -1;
        const timeval timeout{1, 0}; // the kernel answers at once; never hang on it
        ::setsockopt(diag.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    message.header.nlmsg_seq = ++diag.sequence;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        != ssize_t(sizeof message)) {
        diag.reset();
        return -1;
    }
    for (;;) {
        const ssize_t got = ::recv(diag.fd, reply, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            diag.reset();
            return -1;
        }
        const auto *header = reinterpret_cast<const nlmsghdr *>(reply);
        if (NLMSG_OK(header, size_t(got)) && header->nlmsg_seq == message.header.nlmsg_seq)
            return got;
    }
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

bool PeerCredentials::diagOwner(const QHostAddress &peer, quint16 peerPort, const QHostAddress &local,
                                quint16 localPort, qint64 *owner)
{
    DiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST; // one socket, no dump
    inet_diag_req_v2 &request = message.request;
    request.sdiag_family = __u8(diagAddress(peer, request.id.idiag_src));
    if (diagAddress(local, request.id.idiag_dst) != request.sdiag_family)
        return false;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0U;
    request.id.idiag_sport = htons(peerPort);
    request.id.idiag_dport = htons(localPort);
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    alignas(nlmsghdr) char reply[8192];
    const ssize_t size = askKernel(message, reply, sizeof reply);
    if (size < 0)
        return false;
    const auto *header = reinterpret_cast<const nlmsghdr *>(reply);
    if (header->nlmsg_type == NLMSG_ERROR) {
        const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
        if (error->error != -ENOENT)
            return false;
        *owner = kUnknownUser; // the kernel knows no such socket
        return true;
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false;
    const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
    // A socket in TIME_WAIT belongs to no one any more (it reads as uid 0).
    *owner = found->idiag_state == kTimeWaitStateCode ? kUnknownUser : qint64(found->idiag_uid);
    return true;
}

qint64 PeerCredentials::tcpOwner(const QHostAddress &peer, quint16 peerPort, const QHostAddress &local,
                                 quint16 localPort)
{
    qint64 owner = kUnknownUser;
    if (diagOwner(peer, peerPort, local, localPort, &owner))
        return owner;
    // Without sock_diag (a kernel or sandbox that refuses it): the tables.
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
