#pragma once
// A local socket that takes connections and never answers, as a display
// server that is stopped or stalled: the kernel queues connections to it
// without anyone accepting them.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testenv {

class SilentListener
{
public:
    SilentListener() = default;
    ~SilentListener()
    {
        if (m_listener >= 0)
            ::close(m_listener);
    }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    // True once it listens at address.
    bool listenAt(const sockaddr_un &address, socklen_t length)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            ::close(fd);
            return false;
        }
        m_listener = fd;
        return true;
    }

    // How many clients connected so far, each of which has closed its end
    // again; -1 when one is still connected, waiting for the answer.
    int clientsThatLeft()
    {
        int left = 0;
        int client;
        while ((client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
            const bool gone = closedByPeer(client);
            ::close(client);
            if (!gone)
                return -1;
            ++left;
        }
        return left;
    }

private:
    // What the client sent is read past; then the end shows whether it is gone.
    static bool closedByPeer(int fd)
    {
        char buffer[256];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        }
        return got == 0;
    }

    int m_listener = -1;
};

} // namespace testenv
