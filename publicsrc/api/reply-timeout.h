#pragma once
// Aborts a reply that has not finished within a fixed time after it was issued.

#include <QDeadlineTimer>
#include <QObject>

class QNetworkReply;

class ReplyTimeout : public QObject
{
    Q_OBJECT
public:
    // Becomes a child of reply; arms a single-shot timer only while reply runs.
    ReplyTimeout(QNetworkReply *reply, int ms);

    // Multiplies every later guard's interval; tests shorten the clock with it.
    static void setTimeScale(double scale);

    // Milliseconds left until the guard's time is up (0 once it is), also after
    // its reply has ended: a request that waits on for something else keeps
    // the same time limit.
    qint64 remainingMs() const;

signals:
    void timeout();

public slots:
    void onTimeout();

private:
    QDeadlineTimer deadline;
};
