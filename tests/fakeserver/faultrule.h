#pragma once
// What the fake server does instead of (or on top of) serving a path normally:
// answer a status, wait, redirect, or cut the body short.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct FaultRule
{
    enum class Match { Exact, Prefix };

    QString path;             // the decoded request path, without the query
    Match match = Match::Exact;
    QString method;           // empty: every method
    int status = 0;           // answer this status and body instead of serving; 0: serve
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers; // sent with the canned answer
    QString redirectTo;       // answer redirectStatus with this Location instead of serving
    int redirectStatus = 302;
    int delayMs = 0;          // wait this long before answering
    qint64 cutAfter = -1;     // send this many body bytes, then drop the connection
    int times = -1;           // how many requests it applies to; -1: every one

    bool matches(const QString &requestMethod, const QString &requestPath) const;

    static FaultRule answer(const QString &path, int status, const QByteArray &body = QByteArray(),
                            Match match = Match::Exact);
    static FaultRule delay(const QString &path, int ms, Match match = Match::Exact);
    static FaultRule redirect(const QString &path, const QString &url, int status = 302,
                              Match match = Match::Exact);
    static FaultRule cut(const QString &path, qint64 bytes, Match match = Match::Exact);

private:
    static FaultRule on(const QString &path, Match match);
};
