#include "platform/tcp-no-delay.h"

#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform {

namespace {

quint16 remotePortOf(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return 0;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
    return 0;
}

} // namespace

QList<int> connectionsTo(quint16 remotePort)
{
    QList<int> found;
    DIR *descriptors = remotePort == 0 ? nullptr : ::opendir("/proc/self/fd");
    if (!descriptors)
        return found;
    while (const dirent *entry = ::readdir(descriptors)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd != ::dirfd(descriptors) && remotePortOf(int(fd)) == remotePort)
            found << int(fd);
    }
    ::closedir(descriptors);
    return found;
}

int sendWithoutDelayTo(quint16 remotePort)
{
    // The connections belong to Qt's network thread: only their descriptors
    // are at hand. One closed and reused meanwhile is another socket of ours,
    // which may send without delay too, or no socket, which fails the calls.
    int changed = 0;
    for (const int fd : connectionsTo(remotePort)) {
        int noDelay = 0;
        socklen_t length = sizeof(noDelay);
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) != 0 || noDelay)
            continue;
        noDelay = 1;
        if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay)) == 0)
            ++changed;
    }
    return changed;
}

} // namespace platform
