#pragma once
// The superuser may write any file, so a read-only file shows what it is to
// its owner only to an ordinary user. While an UnprivilegedOwner lives, a
// test that runs as root acts as the user "nobody", owner of the given
// folder and files; as anyone else it changes nothing.

#include <QFile>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace testenv {

class UnprivilegedOwner
{
public:
    static constexpr uid_t kNobody = 65534;

    // folder: reachable by everyone afterwards; paths: given to the user.
    UnprivilegedOwner(const QString &folder, const QStringList &paths) : m_active(::geteuid() == 0)
    {
        if (!m_active)
            return;
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        for (const QString &path : paths + QStringList{folder})
            m_ok = ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0 && m_ok;
        m_ok = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0 && m_ok;
    }
    ~UnprivilegedOwner()
    {
        if (m_active && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("cannot become the superuser again");
    }
    UnprivilegedOwner(const UnprivilegedOwner &) = delete;
    UnprivilegedOwner &operator=(const UnprivilegedOwner &) = delete;

    bool isReady() const { return m_ok; }

private:
    bool m_active;
    bool m_ok = true;
};

} // namespace testenv
