#pragma once
// Every file descriptor the process may have is taken, below a lowered
// limit, so that the next pipe, socket or open fails with EMFILE; all comes
// back with the fixture. Other threads of the test meet the same lack
// meanwhile: hold it only for the one call under test.

#include <QVector>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testenv {

class DescriptorsUsedUp
{
public:
    DescriptorsUsedUp()
    {
        m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (m_spare < 0 || ::getrlimit(RLIMIT_NOFILE, &m_limit) != 0)
            return;
        rlimit lowered = m_limit;
        lowered.rlim_cur = std::min<rlim_t>(m_limit.rlim_cur, 256);
        m_lowered = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        int taken;
        while ((taken = ::fcntl(m_spare, F_DUPFD_CLOEXEC, 0)) >= 0)
            m_taken << taken;
        m_full = errno == EMFILE;
    }
    ~DescriptorsUsedUp()
    {
        for (int taken : qAsConst(m_taken))
            ::close(taken);
        if (m_spare >= 0)
            ::close(m_spare);
        if (m_lowered)
            ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp &) = delete;
    DescriptorsUsedUp &operator=(const DescriptorsUsedUp &) = delete;

    // True when no descriptor is left.
    bool isFull() const { return m_full; }

private:
    rlimit m_limit{};
    bool m_lowered = false;
    int m_spare = -1;
    QVector<int> m_taken;
    bool m_full = false;
};

} // namespace testenv
