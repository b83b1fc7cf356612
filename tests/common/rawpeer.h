#pragma once
// Bridge peers in plain system calls, for tests that must not depend on an
// event loop on the peer's side: connected (the system takes them in) but
// silent, and the descriptors a process may still open taken away.

#include <QDir>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace rawpeer {

// A peer connected to port on the loopback, sending nothing; -1 when no
// socket could be made.
inline int connectIdle(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True once the far end has closed (or reset) the connection.
inline bool closedFarEnd(int fd)
{
    char byte;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Takes every descriptor the process may still open, so that no new one
// can be made, until it goes. The limit comes down to a little above the
// highest open one first; lowering it below the count of descriptors the
// event loop polls would stop the loop itself.
class NoFreeDescriptors
{
public:
    NoFreeDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_usual);
        int highest = 0;
        for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot))
            highest = qMax(highest, name.toInt());
        rlimit lower = m_usual;
        lower.rlim_cur = qMin<rlim_t>(m_usual.rlim_cur, rlim_t(highest + 16));
        ::setrlimit(RLIMIT_NOFILE, &lower);
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
            m_taken.push_back(fd);
        m_exhausted = errno == EMFILE;
    }
    ~NoFreeDescriptors()
    {
        for (const int fd : m_taken)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_usual);
    }
    bool exhausted() const { return m_exhausted; }

private:
    rlimit m_usual{};
    std::vector<int> m_taken;
    bool m_exhausted = false;
};

} // namespace rawpeer
