#pragma once
// A shell extension's side of the bridge for benchmarks, in plain sockets so
// that it costs next to nothing: one connection per call. And the bare peer
// the bridge is set against: a thread that answers every request frame with
// ready-made reply bytes.

#include "common/rawpeer.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

using rawpeer::sendAll;

inline bool receiveAll(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

// One frame: the little-endian length, then the body.
inline bool receiveFrame(int fd, QByteArray *frame)
{
    quint32 length = 0;
    if (!receiveAll(fd, reinterpret_cast<char *>(&length), 4))
        return false;
    frame->resize(int(4 + length));
    std::memcpy(frame->data(), &length, 4);
    return receiveAll(fd, frame->data() + 4, length);
}

// A shell extension's call: connect, send the request, read the whole reply, close.
inline bool call(quint16 port, const QByteArray &request, QByteArray *reply)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && sendAll(fd, request.constData(), size_t(request.size())) && receiveFrame(fd, reply);
    ::close(fd);
    return ok;
}

// Peers on threads of their own that call without a pause until stopped,
// every reply checked against the expected one.
class Callers
{
public:
    Callers(int peers, quint16 port, const QByteArray &request, const QByteArray &expected)
    {
        for (int p = 0; p < peers; ++p) {
            m_threads.emplace_back([this, port, request, expected] {
                QByteArray reply;
                while (!m_stop) {
                    if (!call(port, request, &reply) || reply != expected)
                        ++m_failed;
                    ++m_calls;
                }
            });
        }
    }
    ~Callers() { stop(); }

    void stop()
    {
        m_stop = true;
        for (std::thread &thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }
    long calls() const { return m_calls; }
    long failed() const { return m_failed; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_calls{0};
    std::atomic<long> m_failed{0};
    std::vector<std::thread> m_threads;
};

// The bare peer: one thread, one connection at a time, the canned replies
// in turn.
class BareServer
{
public:
    explicit BareServer(QByteArray reply) : BareServer(QList<QByteArray>{std::move(reply)}) {}
    explicit BareServer(QList<QByteArray> replies) : m_replies(std::move(replies))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 128);
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~BareServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        while (!m_stop) {
            const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            QByteArray request;
            if (receiveFrame(peer, &request)) {
                const QByteArray &reply = m_replies.at(m_next++ % m_replies.size());
                sendAll(peer, reply.constData(), size_t(reply.size()));
            }
            ::close(peer);
        }
    }

    QList<QByteArray> m_replies;
    int m_next = 0;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace bench
