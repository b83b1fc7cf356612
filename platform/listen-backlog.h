#pragma once
// The queue of connections a listening socket keeps until they are accepted.

#include <QtGlobal>

namespace platform {

// Lets the listening socket queue as many connections as the system allows:
// Qt 5 asks for 50, and a burst of more peers would see their connections
// dropped and retried a second later. False when the system refuses.
bool widenListenBacklog(qintptr socketDescriptor);

} // namespace platform
