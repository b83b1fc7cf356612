#pragma once
// Writing a reply straight into a connected socket while its peer takes it
// promptly: the event loop would otherwise make a pass for every piece the
// socket has room for, and a large reply to a local peer comes in many.
// Sends carry MSG_NOSIGNAL: a peer that is gone fails them, and raises no
// signal.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace platform {

// Sends the pieces, in order and as one stream, on a non-blocking socket,
// waiting for room in it for at most waitMs in all. The number of bytes sent
// (the rest is the caller's to send later); -1 when the connection failed.
qint64 sendWithin(qintptr socketDescriptor, const QList<QByteArray> &pieces, int waitMs);
// The head pieces and then count bytes of an open file from offset, as one
// stream in one send, on the same terms. A large range is read by the system
// from a mapping of the file, which this process never touches itself, so a
// file cut short meanwhile fails the send, never the process; a small one is
// copied, which costs less than a mapping. The number of bytes sent, head
// included; -1 when the connection failed; kFileShort when the file held
// less than count bytes from offset (what was sent may end mid-frame).
constexpr qint64 kFileShort = -2;
qint64 sendWithFileWithin(qintptr socketDescriptor, const QList<QByteArray> &head, int fileDescriptor, qint64 offset,
                          qint64 count, int waitMs);

} // namespace platform
