/*
 * Relays each loopback connection on one listening port to a plain or a TLS port, chosen by its
 * first byte. The constructor binds the listener and starts an acceptor thread; that thread starts
 * one relay thread per accepted connection, under m_relaysMutex. Every wait polls the eventfd
 * m_wake as well. The destructor writes to it once, which stops the acceptor and all relays
 * together, and then joins them.
 */
#include "common/sharedport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The first byte of a TLS handshake record.
const char tlsHandshake = 0x16;

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// send may take only part of the data, so it loops. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE.
bool sendAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

} // namespace

SharedPort::SharedPort(quint16 plainPort, quint16 tlsPort) : m_plainPort(plainPort), m_tlsPort(tlsPort)
{
    // Nothing ever reads this eventfd, so once written it stays readable for every poll at once.
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose; getsockname reads the choice back. On any failure m_port
    // stays 0 and no thread starts.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (m_wake < 0 || m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

SharedPort::~SharedPort()
{
    const uint64_t one = 1;
    if (m_wake >= 0 && ::write(m_wake, &one, sizeof one) != sizeof one)
        ::shutdown(m_listener, SHUT_RDWR);
    // The acceptor is joined first, so m_relays no longer grows while it is walked without the
    // lock.
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread &relay : m_relays)
        relay.join();
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_wake >= 0)
        ::close(m_wake);
}

bool SharedPort::waitReadable(int fd)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(fds, 2, -1);
    } while (ready < 0 && errno == EINTR);
    // False once stopping, even when fd is also ready; also false on a poll error other than
    // EINTR.
    return ready > 0 && !(fds[1].revents & POLLIN);
}

void SharedPort::acceptLoop()
{
    while (waitReadable(m_listener)) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_relaysMutex);
        m_relays.emplace_back([this, client] { relay(client); });
    }
}

int SharedPort::connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SharedPort::relay(int client)
{
    char first = 0;
    // MSG_PEEK leaves the byte queued, so the server still gets the whole stream. A ClientHello
    // starting with 0x16 goes to m_tlsPort; "GET …" goes to m_plainPort.
    const bool opened = waitReadable(client) && ::recv(client, &first, 1, MSG_PEEK) == 1;
    const int server = opened ? connectTo(first == tlsHandshake ? m_tlsPort : m_plainPort) : -1;
    // Both ways until either end closes, or the port does.
    pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake, POLLIN, 0}};
    char buffer[16384];
    bool open = server >= 0;
    while (open) {
        if (::poll(fds, 3, -1) < 0) {
            open = errno == EINTR;
            continue;
        }
        if (fds[2].revents & POLLIN)
            break;
        // revents also holds POLLHUP or POLLERR. recv then returns 0 or -1, which ends both
        // directions.
        for (int from = 0; from < 2 && open; ++from) {
            if (!fds[from].revents)
                continue;
            const ssize_t got = ::recv(fds[from].fd, buffer, sizeof buffer, 0);
            open = got > 0 && sendAll(fds[1 - from].fd, buffer, got);
        }
    }
    if (server >= 0)
        ::close(server);
    ::close(client);
}
