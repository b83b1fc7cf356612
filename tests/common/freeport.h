#pragma once
// A loopback port for a listener that something else will open later (a
// program the test starts, a server it starts late). A port that was merely
// free a moment ago is not enough when test executables run side by side:
// another one may be handed the same port, or the system may give it out as
// the local end of a connection. So the port lies below the system's
// ephemeral range where there is room, and each one is claimed with a lock
// that this process holds until it ends.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace freeport {

// The lowest port the system hands out on its own (Linux's default 32768).
inline int ephemeralLow()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly))
        return 32768;
    bool ok = false;
    const int low = QString::fromLatin1(range.readAll()).simplified().section(' ', 0, 0).toInt(&ok);
    return ok ? low : 32768;
}

// Held until the process ends, and never handed to a program it starts.
inline bool claim(quint16 port)
{
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/tovrin-test-port-%1.lock").arg(port));
    const int fd = ::open(path.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;
}

inline bool listenable(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

} // namespace freeport

inline quint16 freePort()
{
    constexpr int kSpan = 8000;
    const int low = freeport::ephemeralLow();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        quint16 port = 0;
        if (low - kSpan > 1024) {
            port = quint16(low - 1 - QRandomGenerator::global()->bounded(kSpan));
        } else { // no room below the range: take one the system hands out
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        if (port != 0 && freeport::claim(port) && freeport::listenable(port))
            return port;
    }
    return 0;
}
