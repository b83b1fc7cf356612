#include "platform/socket-send.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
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

// Below this a range is copied: a mapping costs more than the copy.
const qint64 kMapFrom = 64 * 1024;

// Unmaps however the send ends.
struct Mapping
{
    void *address = MAP_FAILED;
    size_t length = 0;
    ~Mapping()
    {
        if (address != MAP_FAILED)
            ::munmap(address, length);
    }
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

qint64 sendWithFileWithin(qintptr socketDescriptor, const QList<QByteArray> &head, int fileDescriptor, qint64 offset,
                          qint64 count, int waitMs)
{
    QList<QByteArray> pieces = head;
    Mapping mapping;
    if (count >= kMapFrom) {
        // A mapping starts on a page. Its pages come in as the send reads
        // them: filling them all in beforehand costs more here.
        const qint64 page = ::sysconf(_SC_PAGESIZE);
        const qint64 start = offset / page * page;
        mapping.length = size_t(offset - start + count);
        mapping.address = ::mmap(nullptr, mapping.length, PROT_READ, MAP_SHARED, fileDescriptor, start);
    }
    if (mapping.address != MAP_FAILED) {
        const qint64 skip = qint64(mapping.length) - count;
        pieces << QByteArray::fromRawData(static_cast<const char *>(mapping.address) + skip, int(count));
    } else {
        QByteArray data(int(count), Qt::Uninitialized);
        qint64 got = 0;
        while (got < count) {
            const ssize_t read = ::pread(fileDescriptor, data.data() + got, size_t(count - got), off_t(offset + got));
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                return kFileShort;
            got += read;
        }
        pieces << data;
    }
    const qint64 sent = sendWithin(socketDescriptor, pieces, waitMs);
    // Pages missing from the mapping (the file was cut short) fail the send.
    return sent < 0 && errno == EFAULT ? kFileShort : sent;
}

} // namespace platform
