/*
 * Serves one bridge request. The constructor marks the connection as serving and arms a
 * single-shot backstop timer. answer() or refuse() then runs finish(), which sets the done flag,
 * stops the timer, clears serving, schedules deletion and emits finished(). Only the first of
 * these calls acts.
 */
#include "mgr/bridgejob.h"

#include "mgr/bridgeconnection.h"
#include "mgr/wirecodec.h"

#include <QTcpSocket>

namespace {

// The deadline counted from when the frame began to arrive.
QDeadlineTimer deadlineFrom(qint64 arrivedAt, int answerWithinMs)
{
    // Example: the frame arrived 300 ms ago and answerWithinMs is 5000, so the deadline lies 4700
    // ms ahead. A wait longer than 5000 ms gives an already expired deadline.
    const qint64 waited = qMax<qint64>(0, QDeadlineTimer::current().deadline() - arrivedAt);
    return QDeadlineTimer(qMax<qint64>(0, answerWithinMs - waited));
}

} // namespace

BridgeJob::BridgeJob(BridgeConnection *connection, int answerWithinMs)
    : QObject(connection), m_connection(connection),
      m_deadline(deadlineFrom(connection->frameArrivedAt(), answerWithinMs))
{
    m_connection->setServing(true);
    m_backstop.setSingleShot(true);
    m_backstop.setTimerType(Qt::PreciseTimer);
    connect(&m_backstop, &QTimer::timeout, this, &BridgeJob::onBackstop);
    // The timer fires after 4700 plus 1000 grace, so 5700 ms; an expired deadline still waits the
    // grace.
    m_backstop.start(int(m_deadline.remainingTime()) + kBackstopGraceMs);
}

bool BridgeJob::holdMoreRoom(qint64 bytes)
{
    return m_connection->holdMoreRoom(bytes);
}

void BridgeJob::onBackstop()
{
    qWarning("%s(%d): no answer by the deadline: the command's failure is answered", __FILE_NAME__, __LINE__);
    if (m_fallback.isNull())
        refuse();
    else
        answer(m_fallback);
}

void BridgeJob::answer(const Reply &reply)
{
    if (m_done)
        return;
    // Finishing comes before the socket check, so a vanished peer still frees the connection.
    finish();
    QTcpSocket *socket = m_connection->socket();
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QList<QByteArray> head{WireCodec::frameLength(reply.head.size() + reply.count), reply.head};
    m_connection->sendReply(head, reply.file, reply.offset, reply.count);
}

void BridgeJob::refuse()
{
    if (m_done)
        return;
    finish();
    m_connection->socket()->close();
}

void BridgeJob::finish()
{
    m_done = true;
    m_backstop.stop();
    m_connection->setServing(false);
    deleteLater();
    emit finished();
}
