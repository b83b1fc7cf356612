#include "platform/socket-receive.h"

#include <sys/ioctl.h>

namespace platform {

qint64 bytesWaiting(qintptr socketDescriptor)
{
    int count = 0;
    if (socketDescriptor < 0 || ::ioctl(int(socketDescriptor), FIONREAD, &count) != 0)
        return 0;
    return count;
}

} // namespace platform
