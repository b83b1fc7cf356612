#pragma once
// Writing a reply straight into a connected, non-blocking socket while its
// peer takes it promptly: the event loop would otherwise make a pass for every
// piece the socket has room for, and a large reply to a local peer comes in
// many. A range of a file goes from the system's file cache to the socket and
// never through this process. Sends raise no SIGPIPE: a peer that is gone
// fails them.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace platform {

// How long a send may wait for room in the socket: all waits together, and
// one wait, so that a peer that stops taking costs no more than that once.
struct SendWaits
{
    int totalMs;
    int stallMs;
};

// Sends the pieces, in order and as one stream. The number of bytes sent
// (the rest is the caller's to send later); -1 when the connection failed.
qint64 sendWithin(qintptr socketDescriptor, const QList<QByteArray> &pieces, int waitMs);
// The head pieces and then count bytes of an open file from offset, as one
// stream, on the same terms. The number of bytes sent, head included; -1
// when the connection failed; kFileShort when the file held less than count
// bytes from offset (what was sent may end mid-frame).
constexpr qint64 kFileShort = -2;
qint64 sendWithFile(qintptr socketDescriptor, const QList<QByteArray> &head, int fileDescriptor, qint64 offset,
                    qint64 count, SendWaits waits);

} // namespace platform
