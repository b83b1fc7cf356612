#pragma once
// One bridge request being served: it owns the request's deadline and its
// connection's reply. Work that waits for the server (a listing, a change)
// takes the deadline and a continuation made by then(); the job answers
// once, when the work gives its result, which it does by the deadline
// whatever else runs meanwhile. The deadline runs from the frame's arrival,
// also while the peer waited for its place; should a step forget it, the
// job's own timer answers the command's failure a little after it. Lives as
// its connection's child: when the connection goes, the job goes with it and
// its continuations do nothing.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <utility>

class BridgeConnection;
class QFile;

class BridgeJob : public QObject
{
    Q_OBJECT
public:
    // A reply body: head, then (for a read) count bytes of an open file
    // from offset, which go from the file to the socket as the peer takes
    // them, never through this process.
    struct Reply
    {
        Reply(const QByteArray &body = QByteArray()) : head(body) {}
        QByteArray head;
        std::shared_ptr<QFile> file;
        qint64 offset = 0;
        qint64 count = 0;
    };

    // The reply by then, when the work has given none.
    static constexpr int kBackstopGraceMs = 1000;

    BridgeJob(BridgeConnection *connection, int answerWithinMs);

    const QDeadlineTimer &deadline() const { return m_deadline; }
    // Sends the reply; a job answers once.
    void answer(const Reply &reply);
    // Closes the connection without a reply (an unknown command, too few fields).
    void refuse();
    // What the job answers when its work has not answered by the deadline.
    void setFallback(const QByteArray &reply) { m_fallback = reply; }
    // Counts what the work holds beyond the frame against the bridge's
    // budget until the reply has gone; false when the budget lacks it now.
    bool holdMoreRoom(qint64 bytes);
    // The step, to run only while the job is there and has not answered.
    template <typename Step>
    auto then(Step step)
    {
        const QPointer<BridgeJob> self(this);
        return [self, step = std::move(step)](auto &&...args) {
            if (self && !self->m_done)
                step(std::forward<decltype(args)>(args)...);
        };
    }

signals:
    // Answered or refused: the connection may take its next request.
    void finished();

private:
    void finish();

    void onBackstop();

    BridgeConnection *m_connection;
    QDeadlineTimer m_deadline;
    QTimer m_backstop;
    QByteArray m_fallback;
    bool m_done = false;
};
