#pragma once
// An X display whose server is stopped or stalled: its socket takes
// connections and never answers. It is bound in the abstract namespace, which
// X clients try first, so no file is made and no one else's display is
// touched.

#include "silent-listener.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstring>

namespace testenv {

class SilentXDisplay
{
public:
    SilentXDisplay()
    {
        for (int number = 400; number < 700 && m_name.isEmpty(); ++number)
            tryNumber(number);
    }

    // ":N"; empty when no number was free.
    QString name() const { return m_name; }

    // How many clients connected so far, each of which has closed its end
    // again; -1 when one is still connected, waiting for the answer.
    int clientsThatLeft() { return m_listener.clientsThatLeft(); }

private:
    void tryNumber(int number)
    {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()));
        if (m_listener.listenAt(address, length))
            m_name = QStringLiteral(":%1").arg(number);
    }

    SilentListener m_listener;
    QString m_name;
};

} // namespace testenv
