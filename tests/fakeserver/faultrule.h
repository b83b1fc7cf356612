#pragma once
// What the fake server does instead of (or on top of) serving a path normally:
// answer a status, wait, redirect, cut the body short, send it slowly, stall
// without closing, take a request and never answer, ignore a range, refuse
// every range, send it chunked, serve other content, say its answer in
// other words, or hold the request, or its body halfway, until the test
// lets it go.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

struct FaultRule
{
    enum class Match { Exact, Prefix };

    QString path;             // the decoded request path, without the query
    Match match = Match::Exact;
    QString method;           // empty: every method
    QList<QPair<QString, QString>> query; // applies only to requests whose decoded query holds each of these
    bool rangedOnly = false;  // applies only to requests that ask for a range
    int status = 0;           // answer this status and body instead of serving; 0: serve
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers; // sent with the canned answer
    QString redirectTo;       // answer redirectStatus with this Location instead of serving
    bool keepTarget = false;  // redirectTo is an origin: the request's path and query follow it
    int redirectStatus = 302;
    int delayMs = 0;          // wait this long before answering
    // Above delayMs: each request waits a time drawn from delayMs to this,
    // the same times in the same order for the same seed.
    int delayUpToMs = 0;
    quint32 delaySeed = 0;
    quint64 delaysDrawn = 0;  // by this rule so far
    bool held = false;        // before answering, wait until the test lets held requests go
    // The delay and the hold come once the request is acted on, before its
    // answer goes: a server that did the work and answers late.
    bool afterWork = false;
    bool silent = false;      // take the whole request, act on none of it, answer nothing until the server stops
    qint64 cutAfter = -1;     // send this many body bytes, then drop the connection (0: before the body)
    qint64 stallAfter = -1;   // send this many body bytes, then hold the connection open, silent
    qint64 holdAfter = -1;    // send this many body bytes, then wait until the test lets held requests go
    int trickleBytes = 0;     // send the body in pieces of this size...
    int trickleDelayMs = 0;   // ...with this pause before each
    qint64 trickleFrom = 0;   // ...after this many body bytes sent at once
    bool chunked = false;     // send the body with chunked transfer encoding, no length
    bool ignoreRange = false; // answer a ranged GET with the whole body and 200
    std::optional<QByteArray> content; // serve this as the resource, ranges honoured
    QList<QPair<QByteArray, QByteArray>> swaps; // serve, then in the answer each first text becomes the second
    int skip = 0;             // matching requests served normally before it applies
    int times = -1;           // how many requests it applies to; -1: every one
    // Below 100: it takes about this many in a hundred of the requests it
    // matches, as drawn from shareSeed; the others go on to the rules after it.
    int percent = 100;
    quint32 shareSeed = 0;
    quint64 sharesDrawn = 0;  // by this rule so far

    // The wait of the next request it applies to; counts it as drawn.
    int drawDelayMs();
    // Whether it takes the next request it matches; counts it as drawn.
    bool drawTaken();

    bool matches(const QString &requestMethod, const QString &requestPath, bool ranged,
                 const QList<QPair<QString, QString>> &requestQuery = {}) const;

    static FaultRule answer(const QString &path, int status, const QByteArray &body = QByteArray(),
                            Match match = Match::Exact);
    static FaultRule delay(const QString &path, int ms, Match match = Match::Exact);
    // Each request waits from fromMs to toMs, as drawn from seed.
    static FaultRule delayBetween(const QString &path, int fromMs, int toMs, quint32 seed,
                                  Match match = Match::Exact);
    // The rule, taking about percent in a hundred of its requests as drawn from seed.
    static FaultRule share(FaultRule rule, int percent, quint32 seed);
    // Waits, its body read, until FakeServer::releaseHeld; then it is served.
    static FaultRule hold(const QString &path, Match match = Match::Exact);
    // Acted on at once; its answer waits ms, or until FakeServer::releaseHeld.
    static FaultRule answerLate(const QString &path, int ms, Match match = Match::Exact);
    static FaultRule holdAnswer(const QString &path, Match match = Match::Exact);
    static FaultRule redirect(const QString &path, const QString &url, int status = 302,
                              Match match = Match::Exact);
    // The same path and query at another origin ("https://127.0.0.1:8443").
    static FaultRule moveTo(const QString &path, const QString &origin, int status = 301,
                            Match match = Match::Prefix);
    static FaultRule cut(const QString &path, qint64 bytes, Match match = Match::Exact);
    static FaultRule stall(const QString &path, qint64 bytes, Match match = Match::Exact);
    // Sends bytes (more than none) of the body; the rest waits until FakeServer::releaseHeld.
    static FaultRule holdBody(const QString &path, qint64 bytes, Match match = Match::Exact);
    static FaultRule silence(const QString &path, Match match = Match::Exact);
    static FaultRule trickle(const QString &path, int bytes, int delayMs, Match match = Match::Exact);
    static FaultRule sendChunked(const QString &path, Match match = Match::Exact);
    static FaultRule wholeBodyForRanges(const QString &path, Match match = Match::Exact);
    // 416 to every request for a range, as a server that takes the range to lie past the end.
    static FaultRule refuseRanges(const QString &path, Match match = Match::Exact);
    static FaultRule serveContent(const QString &path, const QByteArray &content, Match match = Match::Exact);
    // Served as usual, its answer said otherwise: from becomes to. An answer
    // without from is a 500, so that no test passes on an answer it did not shape.
    static FaultRule swapInAnswer(const QString &path, const QByteArray &from, const QByteArray &to,
                                  Match match = Match::Exact);

private:
    static FaultRule on(const QString &path, Match match);
    // The n-th number drawn from seed.
    static quint64 drawn(quint32 seed, quint64 n);
};
