#pragma once
// A Wayland compositor that is stopped or stalled: its socket takes
// connections and never answers. The socket lies in a folder of its own.

#include "silent-listener.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstring>

namespace testenv {

class SilentWaylandDisplay
{
public:
    SilentWaylandDisplay()
    {
        const QByteArray path = QFile::encodeName(m_folder.filePath(QStringLiteral("wayland-silent")));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!m_folder.isValid() || size_t(path.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (m_listener.listenAt(address, sizeof address))
            m_path = QFile::decodeName(path);
    }

    // The socket's full path, as WAYLAND_DISPLAY may name it; empty when it
    // could not be made.
    QString path() const { return m_path; }

    // How many clients connected so far, each of which has closed its end
    // again; -1 when one is still connected, waiting for the answer.
    int clientsThatLeft() { return m_listener.clientsThatLeft(); }

private:
    QTemporaryDir m_folder;
    SilentListener m_listener;
    QString m_path;
};

} // namespace testenv
