#pragma once
// One accepted bridge connection: gathers the bytes of its request frame as
// they arrive, so that nothing waits for a peer that is slow to send. A frame
// still incomplete after `waits` ticks of `waitMs` is given up: the
// connection is closed. Lives as the socket's child.

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QTcpSocket;

class BridgeConnection : public QObject
{
    Q_OBJECT
public:
    enum Frame { Incomplete, Complete, Refused };

    BridgeConnection(QTcpSocket *socket, int waitMs, int waits);

    QTcpSocket *socket() const { return m_socket; }
    // Takes what the socket has; Complete gives the frame's body and drops
    // the bytes that came with it (a peer sends again only after the reply).
    Frame readFrame(QByteArray *body);
    // While its request is served (which may run nested event loops) the
    // connection reads nothing more.
    bool isServing() const { return m_serving; }
    void setServing(bool serving) { m_serving = serving; }

private:
    void onTick();
    qint64 bytesSeen() const;

    QTcpSocket *m_socket;
    QByteArray m_buffer;
    QTimer m_timer;
    int m_waits;
    int m_ticks = 0;
    qint64 m_seenAtTick = 0;
    bool m_serving = false;
};
