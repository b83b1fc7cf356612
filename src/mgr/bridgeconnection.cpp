#include "mgr/bridgeconnection.h"

#include "mgr/wirecodec.h"
#include "mgr/replysender.h"
#include "platform/socket-receive.h"

#include <QDebug>
#include <QTcpSocket>
#include <QtEndian>

namespace {

// Counts the moments connections become idle, so that the longest idle one is known.
quint64 idleMoments = 0;

} // namespace

BridgeConnection::BridgeConnection(QTcpSocket *socket, const Limits &limits, Budget *budget)
    : QObject(socket), m_socket(socket), m_sender(new ReplySender(socket, this)), m_budget(budget),
      m_waits(limits.waits)
{
    m_frameTimer.setInterval(limits.waitMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &BridgeConnection::onFrameTick);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(limits.idleMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &BridgeConnection::onIdleTimeout);
    // The request's room goes back once its reply has gone.
    connect(m_sender, &ReplySender::finished, this, &BridgeConnection::releaseRoom);
    connect(m_sender, &ReplySender::finished, this, &BridgeConnection::replySent);
    startIdle();
}

BridgeConnection::~BridgeConnection()
{
    endFrame();
    releaseRoom();
}

void BridgeConnection::setServing(bool serving)
{
    m_serving = serving;
    if (serving)
        m_idleTimer.stop();
    else
        startIdle();
}

bool BridgeConnection::isIdle() const
{
    // What the system holds counts too: a peer whose request the event loop
    // has not read yet is waiting for its answer, not idle.
    return !m_serving && m_header.isEmpty() && m_socket->bytesAvailable() == 0 && !isReplying()
           && platform::bytesWaiting(m_socket->socketDescriptor()) == 0;
}

bool BridgeConnection::isReplying() const
{
    return m_sender->pending() > 0;
}

void BridgeConnection::sendReply(const QList<QByteArray> &head, const std::shared_ptr<QFile> &file, qint64 offset,
                                 qint64 count)
{
    m_sender->send(head, file, offset, count);
}

void BridgeConnection::startIdle()
{
    m_idleOrder = ++idleMoments;
    m_sentAtIdle = m_sender->sent();
    m_idleTimer.start();
}

BridgeConnection::Frame BridgeConnection::readFrame(QByteArray *body)
{
    if (m_header.size() < 4) {
        m_header += m_socket->read(4 - m_header.size());
        if (m_header.size() < 4) {
            // Only a frame begun has a time to be complete in; an idle peer has none.
            if (!m_header.isEmpty())
                startFrameTime();
            return Incomplete;
        }
        m_length = qFromLittleEndian<qint32>(m_header.constData());
        if (!WireCodec::acceptsFrameLength(m_length)) {
            endFrame();
            releaseRoom();
            return Refused;
        }
    }
    switch (m_room > 0 ? RoomTaken : takeRoom(m_length)) {
    case RoomNever:
        endFrame();
        return Refused;
    case RoomLater:
        // What comes meanwhile stays with the system, beyond the socket's
        // own small bound; the frame's time runs all the same.
        startFrameTime();
        return Incomplete;
    case RoomTaken:
        break;
    }
    if (m_length < 0) {
        // A negative length counts as a complete body: whatever has arrived.
        m_buffer = m_socket->readAll();
    } else {
        // No more than the socket has: a read of more would allocate it all.
        m_buffer += m_socket->read(qMin<qint64>(m_length - m_buffer.size(), m_socket->bytesAvailable()));
        if (m_buffer.size() < m_length) {
            startFrameTime();
            return Incomplete;
        }
        // A peer sends its next request only after the reply.
        m_socket->skip(m_socket->bytesAvailable());
    }
    body->swap(m_buffer);
    endFrame(); // its room stays taken until the reply has gone
    return Complete;
}

BridgeConnection::Room BridgeConnection::takeRoom(qint32 length)
{
    if (length <= kSmallFrame)
        return RoomTaken;
    if (length > m_budget->limit) {
        qWarning("%s(%d): frame of %d bytes refused: more than all frames may hold", __FILE_NAME__, __LINE__, length);
        return RoomNever;
    }
    if (m_budget->held + length > m_budget->limit) {
        if (!m_waitsForRoom)
            qDebug("%s(%d): frame of %d bytes waits: other frames hold %lld bytes", __FILE_NAME__, __LINE__, length,
                   static_cast<long long>(m_budget->held));
        m_waitsForRoom = true;
        return RoomLater;
    }
    m_waitsForRoom = false;
    m_budget->held += length;
    m_room = length;
    return RoomTaken;
}

void BridgeConnection::endFrame()
{
    m_frameTimer.stop();
    m_header.clear();
    m_buffer.clear();
    m_length = 0;
    m_waitsForRoom = false;
}

void BridgeConnection::releaseRoom()
{
    if (m_room == 0)
        return;
    m_budget->held -= m_room;
    m_room = 0;
    if (m_budget->freed)
        m_budget->freed();
}

void BridgeConnection::startFrameTime()
{
    if (m_frameTimer.isActive())
        return;
    m_ticks = 0;
    m_seenAtTick = bytesSeen();
    m_frameTimer.start();
}

qint64 BridgeConnection::bytesSeen() const
{
    return m_header.size() + m_buffer.size() + m_socket->bytesAvailable();
}

void BridgeConnection::onFrameTick()
{
    if (bytesSeen() == m_seenAtTick)
        qDebug() << "frame stalled, waiting on until its time is over; state:" << m_socket->state();
    m_seenAtTick = bytesSeen();
    if (++m_ticks < m_waits)
        return;
    qDebug("%s(%d): frame not complete in time, connection closed", __FILE_NAME__, __LINE__);
    endFrame();
    releaseRoom();
    m_socket->close();
}

void BridgeConnection::onIdleTimeout()
{
    // A request in hand: the idle time starts again after its reply.
    if (m_serving || !m_header.isEmpty())
        return;
    // A reply the peer stopped taking would stay held here, up to a whole
    // block: the connection goes, as an idle one does.
    if (isReplying() && m_sender->sent() == m_sentAtIdle) {
        qDebug("%s(%d): reply not taken, connection closed", __FILE_NAME__, __LINE__);
        m_socket->abort();
        return;
    }
    // A reply still going out, or a request not read yet.
    if (!isIdle()) {
        m_sentAtIdle = m_sender->sent();
        m_idleTimer.start();
        return;
    }
    qDebug("%s(%d): idle connection closed", __FILE_NAME__, __LINE__);
    m_socket->abort();
}
