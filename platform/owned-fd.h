#pragma once
// A file descriptor that closes with its owner.

#include <unistd.h>

namespace platform {

class OwnedFd
{
public:
    explicit OwnedFd(int fd) : m_fd(fd) {}
    ~OwnedFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes it now: 0, or -1 with errno (a write the file system could not finish).
    int close()
    {
        const int closed = ::close(m_fd);
        m_fd = -1;
        return closed;
    }

private:
    int m_fd;
};

} // namespace platform
