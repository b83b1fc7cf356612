#pragma once
// Bridge peers in plain system calls, for tests that must not depend on an
// event loop on the peer's side: connected (the system takes them in) but
// silent, a burst that sends its requests at once, and the descriptors a
// process may still open taken away.

#include <QByteArray>
#include <QDir>
#include <QString>

#include <algorithm>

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

// Sends all of data; false when the connection failed first.
inline bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// True once the far end has closed (or reset) the connection.
inline bool closedFarEnd(int fd)
{
    char byte;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Peers that each connect to port and send their request frame at once,
// then read their answers without an event loop of their own.
class Burst
{
public:
    Burst(quint16 port, int peers, const QByteArray &frame)
        : m_sockets(size_t(peers), -1), m_replies(size_t(peers)), m_ended(size_t(peers), false)
    {
        for (int &fd : m_sockets) {
            fd = connectIdle(port);
            if (fd < 0 || ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != frame.size())
                m_failedToSend = true;
        }
    }
    ~Burst()
    {
        for (const int fd : m_sockets) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Burst(const Burst &) = delete;
    Burst &operator=(const Burst &) = delete;

    bool sent() const { return !m_failedToSend; }

    // Takes in what has come. A peer has ended once it has answerSize bytes
    // or its connection has closed or failed; with hangUp it then closes its
    // end, as the bridge client does. True once every peer has ended.
    bool readAnswers(int answerSize, bool hangUp)
    {
        bool all = true;
        for (size_t i = 0; i < m_sockets.size(); ++i) {
            char buffer[64];
            const ssize_t got = m_ended[i] ? 0 : ::recv(m_sockets[i], buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                m_replies[i].append(buffer, int(got));
            const bool failed = got < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
            m_resets += failed ? 1 : 0;
            m_ended[i] = m_ended[i] || m_replies[i].size() >= answerSize || got == 0 || failed;
            if (m_ended[i] && hangUp && m_sockets[i] >= 0) {
                ::close(m_sockets[i]);
                m_sockets[i] = -1;
            }
            all = all && m_ended[i];
        }
        return all;
    }
    // The peers whose answer is exactly answer.
    int answered(const QByteArray &answer) const
    {
        return int(std::count(m_replies.cbegin(), m_replies.cend(), answer));
    }
    // The peers whose connection was reset or failed.
    int resets() const { return m_resets; }

private:
    std::vector<int> m_sockets;
    std::vector<QByteArray> m_replies;
    std::vector<bool> m_ended;
    int m_resets = 0;
    bool m_failedToSend = false;
};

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
