#pragma once
// An X display whose server is stopped or stalled: its socket takes
// connections and never answers. It is bound in the abstract namespace, which
// X clients try first, so no file is made and no one else's display is
// touched; the kernel queues connections to it without anyone accepting them.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testenv {

class SilentXDisplay
{
public:
    SilentXDisplay()
    {
        for (int number = 400; number < 700 && m_listener < 0; ++number)
            tryNumber(number);
    }
    ~SilentXDisplay()
    {
        if (m_listener >= 0)
            ::close(m_listener);
    }
    SilentXDisplay(const SilentXDisplay &) = delete;
    SilentXDisplay &operator=(const SilentXDisplay &) = delete;

    // ":N"; empty when no number was free.
    QString name() const { return m_name; }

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
    void tryNumber(int number)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()));
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            m_listener = fd;
            m_name = QStringLiteral(":%1").arg(number);
        } else {
            ::close(fd);
        }
    }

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
    QString m_name;
};

} // namespace testenv
