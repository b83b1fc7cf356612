#include "mgr/bridgejob.h"

#include "mgr/bridgeconnection.h"
#include "mgr/wirecodec.h"

#include <QTcpSocket>

BridgeJob::BridgeJob(BridgeConnection *connection, int answerWithinMs)
    : QObject(connection), m_connection(connection), m_deadline(answerWithinMs)
{
    m_connection->setServing(true);
}

void BridgeJob::answer(const Reply &reply)
{
    if (m_done)
        return;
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
    m_connection->setServing(false);
    deleteLater();
    emit finished();
}
