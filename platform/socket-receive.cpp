/*
 * Both ask the kernel about a socket descriptor without reading from it: FIONREAD for queued
 * bytes, TCP_INFO for receive timing.
 */
#include "platform/socket-receive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace platform {

qint64 bytesWaiting(qintptr socketDescriptor)
{
    int count = 0;
    if (socketDescriptor < 0 || ::ioctl(int(socketDescriptor), FIONREAD, &count) != 0)
        return 0;
    return count;
}

qint64 msSinceDataArrived(qintptr socketDescriptor)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (socketDescriptor < 0 || ::getsockopt(int(socketDescriptor), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return -1;
    // tcpi_last_data_recv is in milliseconds.
    return info.tcpi_last_data_recv;
}

} // namespace platform
