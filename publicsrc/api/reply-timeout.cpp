/*
 * Guards a network reply with a deadline. The constructor records a scaled deadline and, if the
 * reply is still running, arms a single-shot timer. The timer's slot logs the reply's URL and
 * aborts it. The guard is a child of the reply, so it is deleted with it.
 */
#include "api/reply-timeout.h"

#include "api/api-client.h"

#include <QNetworkReply>
#include <QTimer>
#include <QtGlobal>

namespace {
double timeScale = 1.0;
}

ReplyTimeout::ReplyTimeout(QNetworkReply *reply, int ms)
    : QObject(reply)
{
    // qMax keeps the interval at least 1 ms. For example, 100 ms at scale 0.001 rounds to 0 and
    // becomes 1.
    const int scaledMs = qMax(1, qRound(ms * timeScale));
    deadline.setRemainingTime(scaledMs);
    if (reply && reply->isRunning())
        QTimer::singleShot(scaledMs, this, &ReplyTimeout::onTimeout);
}

qint64 ReplyTimeout::remainingMs() const
{
    return deadline.remainingTime();
}

void ReplyTimeout::setTimeScale(double scale)
{
    timeScale = scale;
}

void ReplyTimeout::onTimeout()
{
    auto *reply = qobject_cast<QNetworkReply *>(parent());
    if (!reply || !reply->isRunning())
        return;
    qWarning("[api] request timeout : %s", qUtf8Printable(CorvaneApiClient::loggableUrl(reply->url())));
    reply->abort();
}
