#include "acceptedreads.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool isAcceptedOn(int fd, quint16 port)
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    return ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size) == 0 && local.sin_family == AF_INET
           && ntohs(local.sin_port) == port && local.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

} // namespace

void endAcceptedReads(quint16 port)
{
    DIR *open = ::opendir("/proc/self/fd");
    if (!open)
        return;
    while (const dirent *entry = ::readdir(open)) {
        if (entry->d_name[0] == '.')
            continue;
        // A copy of the descriptor keeps the socket it names now: the number
        // may be closed and given to another file meanwhile.
        const int fd = ::fcntl(std::atoi(entry->d_name), F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            continue;
        if (isAcceptedOn(fd, port))
            ::shutdown(fd, SHUT_RD);
        ::close(fd);
    }
    ::closedir(open);
}
