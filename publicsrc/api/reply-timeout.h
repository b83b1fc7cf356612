#pragma once
// Aborts a reply that has not finished within a fixed time after it was issued.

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

signals:
    void timeout();

public slots:
    void onTimeout();
};
