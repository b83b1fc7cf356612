/*
 * Sends a reply made of head pieces plus a file range by handing the socket descriptor to
 * platform::sendWithFile, which writes what the socket takes now. consume() trims the sent bytes
 * from the head and then from the file range. While bytes remain, a write notifier calls
 * sendMore() again. A socket that leaves the connected state drops what is left, and a failure
 * aborts the socket.
 */
#include "mgr/replysender.h"

#include "platform/socket-send.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTcpSocket>

namespace {

// A peer that takes its reply promptly gets it without a pass of the event
// loop for every piece; one that stops taking costs one short wait.
const platform::SendWaits kWaits{20, 2};

} // namespace

ReplySender::ReplySender(QTcpSocket *socket, QObject *parent) : QObject(parent), m_socket(socket)
{
    // Whoever closes the socket, the notice goes before its descriptor.
    connect(socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::ConnectedState)
            drop();
    });
}

void ReplySender::send(const QList<QByteArray> &head, const std::shared_ptr<QFile> &file, qint64 offset,
                       qint64 count)
{
    m_head = head;
    // A range of zero bytes keeps no file, so the send covers the head alone.
    m_file = count > 0 ? file : nullptr;
    m_offset = offset;
    m_count = m_file ? count : 0;
    sendMore();
}

qint64 ReplySender::pending() const
{
    qint64 pending = m_count;
    for (const QByteArray &piece : m_head)
        pending += piece.size();
    return pending;
}

void ReplySender::sendMore()
{
    // A descriptor of -1 means the socket is already closed, so the rest is dropped.
    const qintptr fd = m_socket->socketDescriptor();
    if (fd == -1) {
        drop();
        return;
    }
    const qint64 sent =
        platform::sendWithFile(fd, m_head, m_file ? m_file->handle() : -1, m_offset, m_count, kWaits);
    if (sent == platform::kFileShort) {
        fail(qUtf8Printable(m_file->fileName() + QStringLiteral(" gave less than announced")));
        return;
    }
    if (sent < 0) {
        fail("the connection failed");
        return;
    }
    consume(sent);
    if (pending() > 0) {
        waitForRoom();
        return;
    }
    if (m_room)
        m_room->setEnabled(false);
    emit finished();
}

void ReplySender::consume(qint64 sent)
{
    m_sent += sent;
    // Example: with head pieces of 4 and 10 bytes and 7 bytes sent, the first piece goes and 3
    // bytes leave the second. With 20 sent, both pieces go and the 6 file bytes raise offset by 6
    // and lower count by 6.
    while (sent > 0 && !m_head.isEmpty()) {
        const qint64 piece = m_head.first().size();
        if (sent < piece) {
            m_head.first().remove(0, int(sent));
            return;
        }
        sent -= piece;
        m_head.removeFirst();
    }
    m_offset += sent;
    m_count -= sent;
    if (m_count == 0)
        m_file.reset();
}

void ReplySender::waitForRoom()
{
    if (!m_room) {
        // Created once per sender and reused; it stays enabled only while bytes wait.
        m_room = new QSocketNotifier(m_socket->socketDescriptor(), QSocketNotifier::Write, this);
        connect(m_room, &QSocketNotifier::activated, this, &ReplySender::sendMore);
    }
    m_room->setEnabled(true);
}

void ReplySender::drop()
{
    m_head.clear();
    m_file.reset();
    m_count = 0;
    if (m_room) {
        m_room->setEnabled(false);
        // Deleted later, because drop() can run inside the notifier's own activation through
        // fail() and abort().
        m_room->deleteLater();
        m_room = nullptr;
    }
}

void ReplySender::fail(const char *why)
{
    qWarning("%s(%d): reply not finished: %s", __FILE_NAME__, __LINE__, why);
    drop();
    m_socket->abort();
}
