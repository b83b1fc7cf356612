#pragma once
// Writing a reply straight into a connected socket while its peer takes it
// promptly: the event loop would otherwise make a pass for every piece the
// socket has room for, and a large reply to a local peer comes in many.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace platform {

// Sends the pieces, in order and as one stream, on a non-blocking socket,
// waiting for room in it for at most waitMs in all. The number of bytes sent
// (the rest is the caller's to send later); -1 when the connection failed.
qint64 sendWithin(qintptr socketDescriptor, const QList<QByteArray> &pieces, int waitMs);
// The same for count bytes of an open file from offset, handed from the file
// to the socket by the system, without a copy through this process. Stops
// early at the end of the file.
qint64 sendFileWithin(qintptr socketDescriptor, int fileDescriptor, qint64 offset, qint64 count, int waitMs);

} // namespace platform
