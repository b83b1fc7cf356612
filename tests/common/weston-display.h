#pragma once
// A Wayland compositor of the test's own (weston without a screen), for what
// only a real compositor shows: its socket lies in a runtime folder of its
// own, and it ends with the fixture.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testenv {

class WestonDisplay
{
public:
    static constexpr int kTimeoutMs = 60000;

    WestonDisplay()
    {
        const QString compositor = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (compositor.isEmpty() || !m_runtime.isValid())
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_server.setProcessEnvironment(environment);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(compositor, {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--no-config"),
                                    QStringLiteral("--idle-time=0"), QStringLiteral("--socket=wayland-test")});
        // Clients are answered once the compositor is ready; they may
        // connect from the moment it listens.
        const QString socket = m_runtime.filePath(QStringLiteral("wayland-test"));
        const bool listens = QTest::qWaitFor(
            [&] { return connects(socket) || m_server.state() == QProcess::NotRunning; }, kTimeoutMs);
        if (listens && m_server.state() == QProcess::Running)
            m_path = socket;
    }
    ~WestonDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(kTimeoutMs);
    }
    WestonDisplay(const WestonDisplay &) = delete;
    WestonDisplay &operator=(const WestonDisplay &) = delete;

    // The socket's full path; empty when there is no weston or it did not start.
    QString path() const { return m_path; }

private:
    static bool connects(const QString &socket)
    {
        const QByteArray path = QFile::encodeName(socket);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(path.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected =
            fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return connected;
    }

    QTemporaryDir m_runtime;
    QProcess m_server;
    QString m_path;
};

} // namespace testenv
