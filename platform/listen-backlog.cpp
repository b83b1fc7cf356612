#include "platform/listen-backlog.h"

#include <sys/socket.h>

namespace platform {

bool widenListenBacklog(qintptr socketDescriptor)
{
    // Listening again on a listening socket only changes its backlog.
    return ::listen(int(socketDescriptor), SOMAXCONN) == 0;
}

} // namespace platform
