#pragma once
// Qt 5's HTTP connections keep Nagle's algorithm on (Qt leaves the option
// out on purpose) and offer no way to turn it off. The last bytes of an
// upload's body then wait, on a good share of chunks, for the server's
// delayed acknowledgement of the bytes before them: up to 40 ms a chunk.

#include <QList>
#include <QtGlobal>

namespace platform {

// The descriptors of this process's TCP connections whose far end listens
// on remotePort.
QList<int> connectionsTo(quint16 remotePort);

// Turns Nagle's algorithm off on those connections; the number changed.
int sendWithoutDelayTo(quint16 remotePort);

} // namespace platform
