#pragma once
// Ends the reading side of every connection the server accepted on port, so
// that a worker waiting on one for a request that never comes (a client keeps
// a connection open unused) sees it end, and the server's stop does not wait
// for the connection's time-out.

#include <QtGlobal>

// Each connection of this process whose local address is 127.0.0.1:port.
void endAcceptedReads(quint16 port);
