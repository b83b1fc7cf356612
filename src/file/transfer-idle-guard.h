#pragma once
// Aborts a transfer request that has moved no byte for a while. Downloads and
// uploads have no overall time limit, since a large file takes long, but a
// peer that stalls without closing must not hold its task forever.
//
// Only a body that stops flowing counts: once a request has sent all it
// sends, it waits for its answer as long as its own time-out rules allow, and
// a request that has failed is over.

#include <QObject>
#include <QTimer>

class CorvaneApiRequest;

class TransferIdleGuard : public QObject
{
    Q_OBJECT
public:
    // Becomes a child of request and restarts on every byte it moves; stops
    // once the request has sent its whole body or has failed.
    explicit TransferIdleGuard(CorvaneApiRequest *request);

    void arm();
    void disarm();

    // 60000 ms unless a test shortens it; applies to guards armed later.
    static void setIdleMs(int ms);
    static int idleMs();

private slots:
    void onIdle();

private:
    CorvaneApiRequest *m_request;
    QTimer m_timer;
};
