#pragma once
// A folder that this test cannot change while a ReadOnlyFolder lives, as on a
// read-only home or a full disk. Permissions do not stop the superuser: for
// root it is a read-only bind mount that only this thread sees (a private
// mount namespace); for anyone else the folder loses its write permission.

#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testenv {

class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &folder) : m_path(QFile::encodeName(folder)), m_root(::geteuid() == 0)
    {
        const char *path = m_path.constData();
        if (!m_root) {
            struct stat st;
            m_ready = ::stat(path, &st) == 0 && ::chmod(path, 0555) == 0;
            m_mode = m_ready ? st.st_mode & 07777 : 0;
            return;
        }
        m_ready = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                  && ::mount(path, path, nullptr, MS_BIND, nullptr) == 0;
        m_mounted = m_ready;
        m_ready = m_ready && ::mount(nullptr, path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_root && m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        else if (!m_root && m_ready)
            ::chmod(m_path.constData(), m_mode);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // False where the test may not do that (root without the right to mount).
    bool isReady() const { return m_ready; }

private:
    QByteArray m_path;
    bool m_root;
    bool m_ready = false;
    bool m_mounted = false;
    mode_t m_mode = 0;
};

} // namespace testenv
