#pragma once
// One accepted bridge connection: gathers the bytes of its request frame as
// they arrive, so that nothing waits for a peer that is slow to send, and
// sends its reply as the peer takes it. A frame still incomplete after
// `waits` ticks of `waitMs` is given up, whether it has its room yet or not,
// and a connection left idle for `idleMs`, or whose peer takes nothing of
// its reply for as long, is closed. A frame larger than kSmallFrame first
// takes its room from a budget that every connection of the server shares,
// and holds it from its first byte until its reply has gone; one that does
// not fit yet is left unread until room frees, one larger than the whole
// budget is refused. Frames up to kSmallFrame stay outside the budget: the
// connections' own bound keeps what they hold small. Lives as the socket's
// child.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QFile;
class QTcpSocket;
class ReplySender;

class BridgeConnection : public QObject
{
    Q_OBJECT
public:
    enum Frame { Incomplete, Complete, Refused };

    // Requests and ordinary blocks fit; larger frames share the budget.
    static constexpr qint32 kSmallFrame = 64 * 1024;

    struct Limits
    {
        int waitMs;
        int waits;
        int idleMs;
    };
    // The bytes that the frames above kSmallFrame of all connections may
    // hold at once.
    struct Budget
    {
        qint64 limit = 0;
        qint64 held = 0;
        std::function<void()> freed; // room went back: frames that wait for it may try again
    };

    BridgeConnection(QTcpSocket *socket, const Limits &limits, Budget *budget);
    ~BridgeConnection() override;

    QTcpSocket *socket() const { return m_socket; }
    // Takes what the frame needs of what the socket has; Complete gives the
    // frame's body and drops the bytes that came with it (a peer sends again
    // only after the reply).
    Frame readFrame(QByteArray *body);
    // A frame whose room the budget does not have yet: it waits unread.
    bool waitsForRoom() const { return m_waitsForRoom; }
    // When the last frame began to arrive, in ms of the monotonic clock
    // (QDeadlineTimer's): a peer that waited for its place meanwhile sent it
    // before the system handed it over.
    qint64 frameArrivedAt() const { return m_arrivedAt; }
    // What the request's work holds beyond its frame (copies of its command
    // line) is counted too, until its reply has gone; false when the budget
    // does not have it now.
    bool holdMoreRoom(qint64 bytes);
    // Sends the reply: the head pieces, then count bytes of file from offset.
    void sendReply(const QList<QByteArray> &head, const std::shared_ptr<QFile> &file, qint64 offset, qint64 count);
    // Part of the reply has not gone out yet: the connection reads nothing
    // more until it has.
    bool isReplying() const;
    // While its request is served (its job has not answered yet) the
    // connection reads nothing more.
    bool isServing() const { return m_serving; }
    void setServing(bool serving);
    // No frame begun, none waiting to be read (here or with the system) and
    // no request served; the
    // connection that became idle first has the lowest order.
    bool isIdle() const;
    quint64 idleOrder() const { return m_idleOrder; }

signals:
    // The whole reply has gone out.
    void replySent();

private:
    void startIdle();
    void startFrameTime();
    void noteArrival();
    // Ends the frame, complete or not.
    void endFrame();
    // The frame's room goes back to the budget.
    void releaseRoom();
    enum Room { RoomTaken, RoomLater, RoomNever };
    Room takeRoom(qint32 length);
    void onFrameTick();
    void onIdleTimeout();
    qint64 bytesSeen() const;

    QTcpSocket *m_socket;
    ReplySender *m_sender;
    Budget *m_budget;
    QByteArray m_header;
    QByteArray m_buffer;
    qint32 m_length = 0; // of the body, once the header is complete
    qint64 m_room = 0; // taken from the budget for this frame
    qint64 m_arrivedAt = 0;
    QTimer m_frameTimer;
    QTimer m_idleTimer;
    int m_waits;
    int m_ticks = 0;
    qint64 m_seenAtTick = 0;
    qint64 m_sentAtIdle = 0;
    quint64 m_idleOrder = 0;
    bool m_serving = false;
    bool m_waitsForRoom = false;
};
