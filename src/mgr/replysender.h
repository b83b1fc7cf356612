#pragma once
// The reply of one bridge connection on its way out. It goes straight into
// the socket while the peer takes it; what the peer has not taken yet waits
// for room, a read's block in its file and never in this process, so that
// peers that take nothing hold no memory here. Qt's write buffer stays empty,
// so the socket's write notice is this sender's alone. Lives as the socket's
// descendant.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <memory>

class QFile;
class QSocketNotifier;
class QTcpSocket;

class ReplySender : public QObject
{
    Q_OBJECT
public:
    ReplySender(QTcpSocket *socket, QObject *parent);

    // Sends the head pieces and then count bytes of file from offset. A
    // connection that fails, or a file that gives less than the head
    // announced, is closed, the frame unfinished.
    void send(const QList<QByteArray> &head, const std::shared_ptr<QFile> &file = nullptr, qint64 offset = 0,
              qint64 count = 0);
    // Bytes of the reply not sent yet.
    qint64 pending() const;
    // Bytes of every reply sent so far.
    qint64 sent() const { return m_sent; }

signals:
    // The whole reply has gone out.
    void finished();

private:
    void sendMore();
    void consume(qint64 sent);
    void waitForRoom();
    // Drops what is left, as the connection goes.
    void drop();
    void fail(const char *why);

    QTcpSocket *m_socket;
    QList<QByteArray> m_head;
    std::shared_ptr<QFile> m_file;
    qint64 m_offset = 0;
    qint64 m_count = 0;
    qint64 m_sent = 0;
    QSocketNotifier *m_room = nullptr;
};
