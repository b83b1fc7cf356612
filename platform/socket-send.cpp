#include "platform/socket-send.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <vector>

namespace platform {

namespace {

// Waits for room in the socket while the budget lasts; false when it is spent
// or the socket failed.
bool waitForRoom(int fd, const QDeadlineTimer &deadline)
{
    const qint64 remaining = deadline.remainingTime();
    if (remaining <= 0)
        return false;
    pollfd room{fd, POLLOUT, 0};
    return ::poll(&room, 1, int(remaining)) >= 0 || errno == EINTR;
}

// sendfile has no MSG_NOSIGNAL: a peer that is gone would raise SIGPIPE.
// The signal is held back for this thread while it sends, and dropped if
// the send raised it.
class PipeSignalHold
{
public:
    PipeSignalHold()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~PipeSignalHold()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{0, 0};
            sigtimedwait(&m_pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
};

} // namespace

qint64 sendWithin(qintptr socketDescriptor, const QList<QByteArray> &pieces, int waitMs)
{
    const int fd = int(socketDescriptor);
    std::vector<iovec> parts;
    for (const QByteArray &piece : pieces) {
        if (!piece.isEmpty())
            parts.push_back(iovec{const_cast<char *>(piece.constData()), size_t(piece.size())});
    }
    const QDeadlineTimer deadline(waitMs);
    qint64 total = 0;
    size_t first = 0;
    while (first < parts.size()) {
        msghdr message{};
        message.msg_iov = parts.data() + first;
        message.msg_iovlen = parts.size() - first;
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (sent > 0) {
            total += sent;
            size_t left = size_t(sent);
            while (first < parts.size() && left >= parts[first].iov_len)
                left -= parts[first++].iov_len;
            if (first < parts.size()) {
                parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + left;
                parts[first].iov_len -= left;
            }
            continue;
        }
        if (!waitForRoom(fd, deadline))
            break;
    }
    return total;
}

qint64 sendFileWithin(qintptr socketDescriptor, int fileDescriptor, qint64 offset, qint64 count, int waitMs)
{
    const int fd = int(socketDescriptor);
    const QDeadlineTimer deadline(waitMs);
    const PipeSignalHold hold;
    off_t position = off_t(offset);
    qint64 total = 0;
    while (total < count) {
        const ssize_t sent = ::sendfile(fd, fileDescriptor, &position, size_t(count - total));
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (sent == 0)
            break; // the end of the file
        if (sent > 0) {
            total += sent;
            continue;
        }
        if (!waitForRoom(fd, deadline))
            break;
    }
    return total;
}

} // namespace platform
