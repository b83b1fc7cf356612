#pragma once
// One bridge request being served: it owns the request's deadline and its
// connection's reply. Work that waits for the server (a listing, a change)
// takes the deadline and a continuation made by then(); the job answers
// once, when the work gives its result, which it does by the deadline
// whatever else runs meanwhile. Lives as its connection's child: when the
// connection goes, the job goes with it and its continuations do nothing.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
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

    BridgeJob(BridgeConnection *connection, int answerWithinMs);

    const QDeadlineTimer &deadline() const { return m_deadline; }
    // Sends the reply; a job answers once.
    void answer(const Reply &reply);
    // Closes the connection without a reply (an unknown command, too few fields).
    void refuse();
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

    BridgeConnection *m_connection;
    QDeadlineTimer m_deadline;
    bool m_done = false;
};
