#include "platform/socket-send.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// No more than this goes in one sendfile, and through a copy where the file
// system cannot send from its cache.
const qint64 kFileChunk = 1 << 30;
const qint64 kCopyChunk = 256 * 1024;

// Waits for room in the socket no longer than one stall, nor than the budget
// has left; false when no room came or the socket failed.
bool waitForRoom(int fd, const QDeadlineTimer &deadline, int stallMs)
{
    const qint64 wait = qMin<qint64>(deadline.remainingTime(), stallMs);
    if (wait <= 0)
        return false;
    pollfd room{fd, POLLOUT, 0};
    const int ready = ::poll(&room, 1, int(wait));
    return ready > 0 || (ready < 0 && errno == EINTR);
}

// sendfile has no MSG_NOSIGNAL: a SIGPIPE that it raises is held back for
// this thread and taken, unless one was pending already.
class HeldSigpipe
{
public:
    HeldSigpipe()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        m_wasPending = pipePending();
        ::pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~HeldSigpipe()
    {
        if (!m_wasPending && pipePending()) {
            const timespec none{};
            ::sigtimedwait(&m_pipe, nullptr, &none);
        }
        ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    HeldSigpipe(const HeldSigpipe &) = delete;
    HeldSigpipe &operator=(const HeldSigpipe &) = delete;

private:
    static bool pipePending()
    {
        sigset_t pending;
        sigemptyset(&pending);
        return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
};

// What one attempt did: bytes sent, 0 for no room, -1 for a failed
// connection, kFileShort.
qint64 outcome(ssize_t sent)
{
    if (sent >= 0)
        return sent;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

qint64 sendPieces(int fd, std::vector<iovec> &parts, size_t &first, bool more)
{
    msghdr message{};
    message.msg_iov = parts.data() + first;
    message.msg_iovlen = parts.size() - first;
    ssize_t sent;
    do
        sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    while (sent < 0 && errno == EINTR);
    size_t left = sent > 0 ? size_t(sent) : 0;
    while (first < parts.size() && left >= parts[first].iov_len)
        left -= parts[first++].iov_len;
    if (first < parts.size()) {
        parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + left;
        parts[first].iov_len -= left;
    }
    return outcome(sent);
}

// For file systems that cannot send from their cache: a bounded copy.
qint64 copyFileRange(int fd, int file, qint64 offset, qint64 count)
{
    std::vector<char> data(size_t(qMin(count, kCopyChunk)));
    ssize_t got;
    do
        got = ::pread(file, data.data(), data.size(), off_t(offset));
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return kFileShort;
    ssize_t sent;
    do
        sent = ::send(fd, data.data(), size_t(got), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return outcome(sent);
}

qint64 sendFileRange(int fd, int file, qint64 offset, qint64 count)
{
    off_t at = off_t(offset);
    ssize_t sent;
    {
        const HeldSigpipe held;
        do
            sent = ::sendfile(fd, file, &at, size_t(qMin(count, kFileChunk)));
        while (sent < 0 && errno == EINTR);
    }
    if (sent == 0)
        return kFileShort;
    if (sent < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
        return copyFileRange(fd, file, offset, count);
    return outcome(sent);
}

} // namespace

qint64 sendWithin(qintptr socketDescriptor, const QList<QByteArray> &pieces, int waitMs)
{
    return sendWithFile(socketDescriptor, pieces, -1, 0, 0, {waitMs, waitMs});
}

qint64 sendWithFile(qintptr socketDescriptor, const QList<QByteArray> &head, int fileDescriptor, qint64 offset,
                    qint64 count, SendWaits waits)
{
    const int fd = int(socketDescriptor);
    std::vector<iovec> parts;
    for (const QByteArray &piece : head) {
        if (!piece.isEmpty())
            parts.push_back(iovec{const_cast<char *>(piece.constData()), size_t(piece.size())});
    }
    const QDeadlineTimer deadline(waits.totalMs);
    qint64 total = 0;
    size_t first = 0;
    while (first < parts.size() || count > 0) {
        qint64 sent;
        if (first < parts.size()) {
            // The head waits for the block behind it, so that both go out together.
            sent = sendPieces(fd, parts, first, count > 0);
        } else {
            sent = sendFileRange(fd, fileDescriptor, offset, count);
            offset += qMax<qint64>(0, sent);
            count -= qMax<qint64>(0, sent);
        }
        if (sent < 0)
            return sent;
        total += sent;
        if (sent == 0 && !waitForRoom(fd, deadline, waits.stallMs))
            break;
    }
    return total;
}

} // namespace platform
