#include "mgr/bridgeconnection.h"

#include "mgr/appmgr.h"

#include <QDebug>
#include <QTcpSocket>

BridgeConnection::BridgeConnection(QTcpSocket *socket, int waitMs, int waits)
    : QObject(socket), m_socket(socket), m_waits(waits)
{
    m_timer.setInterval(waitMs);
    connect(&m_timer, &QTimer::timeout, this, &BridgeConnection::onTick);
}

BridgeConnection::Frame BridgeConnection::readFrame(QByteArray *body)
{
    m_buffer += m_socket->readAll();
    switch (AppMgr::takeFrame(m_buffer, body)) {
    case AppMgr::FrameIncomplete:
        // Only a frame begun has a time to be complete in; an idle peer has none.
        if (m_buffer.isEmpty())
            return Incomplete;
        if (!m_timer.isActive()) {
            m_ticks = 0;
            m_seenAtTick = bytesSeen();
            m_timer.start();
        }
        return Incomplete;
    case AppMgr::FrameRefused:
        m_timer.stop();
        m_buffer.clear();
        return Refused;
    case AppMgr::FrameComplete:
        break;
    }
    m_timer.stop();
    m_buffer.clear();
    return Complete;
}

qint64 BridgeConnection::bytesSeen() const
{
    return m_buffer.size() + m_socket->bytesAvailable();
}

void BridgeConnection::onTick()
{
    if (bytesSeen() == m_seenAtTick)
        qDebug() << "waitForReadyRead time out:state:" << m_socket->state();
    m_seenAtTick = bytesSeen();
    if (++m_ticks < m_waits)
        return;
    qDebug("%s(%d): frame not complete in time, connection closed", __FILE_NAME__, __LINE__);
    m_timer.stop();
    m_socket->close();
}
