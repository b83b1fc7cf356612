#pragma once
// Aborts a transfer request that has moved no byte for a while. Downloads and
// uploads have no overall time limit, since a large file takes long, but a
// peer that stalls without closing must not hold its task forever.
//
// A request that has sent all it sends waits for its answer up to five
// minutes instead (TOVRIN_UPLOAD_ANSWER_MS in the environment shortens it):
// a server may assemble a large file first, but a connection can also die
// silently after the last byte (a suspend, a change of network). A request
// that has failed is over.

#include <QObject>
#include <QTimer>

class CorvaneApiRequest;

class TransferIdleGuard : public QObject
{
    Q_OBJECT
public:
    // Becomes a child of request and restarts on every byte it moves; waits
    // for the answer once the request has sent its whole body; stops once the
    // request has failed.
    explicit TransferIdleGuard(CorvaneApiRequest *request);

    void arm();
    void disarm();

    // Whether this guard aborted the request, and why, in words for the user.
    bool hasFired() const { return !m_fired_text.isEmpty(); }
    QString firedText() const { return m_fired_text; }

    // 60000 ms unless a test shortens it; applies to guards armed later.
    static void setIdleMs(int ms);
    static int idleMs();
    // The wait for an answer; applies to waits begun later.
    static void setAnswerMs(int ms);
    static int answerMs();

private slots:
    void onIdle();

private:
    void awaitAnswer();

    CorvaneApiRequest *m_request;
    QTimer m_timer;
    bool m_awaiting_answer = false;
    QString m_fired_text;
};
