#pragma once
// What has arrived on a connected socket and waits with the system, not yet
// read by the process.

#include <QtGlobal>

namespace platform {

// The bytes that wait to be read on the socket; 0 when there are none or the
// system cannot tell.
qint64 bytesWaiting(qintptr socketDescriptor);

// How long ago the last data arrived on the connection (its start, when none
// has); -1 when the system cannot tell.
qint64 msSinceDataArrived(qintptr socketDescriptor);

} // namespace platform
