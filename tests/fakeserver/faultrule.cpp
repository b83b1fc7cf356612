/*
 * Decides whether a rule covers a request, and draws its waits and shares from a counted seed so
 * the same seed gives the same results in the same order. The static makers each start from on()
 * with a path and match, then set one or two fields. Some build on another maker: answerLate on
 * delay, holdAnswer on hold, moveTo on redirect, refuseRanges on answer.
 */
#include "faultrule.h"

bool FaultRule::matches(const QString &requestMethod, const QString &requestPath, bool ranged,
                        const QList<QPair<QString, QString>> &requestQuery) const
{
    // An empty method covers every method, and the comparison ignores case, so a rule for "get"
    // covers a "GET" request.
    if (!method.isEmpty() && method.compare(requestMethod, Qt::CaseInsensitive) != 0)
        return false;
    if (rangedOnly && !ranged)
        return false;
    // Each listed pair must appear in the request with the same name and value; extra pairs in the
    // request don't matter, and an empty list covers any query.
    for (const auto &item : query) {
        if (!requestQuery.contains(item))
            return false;
    }
    // Prefix is a plain string prefix, so a rule on "/api2/repos" also covers "/api2/reposx" as
    // well as everything under "/api2/repos/".
    return match == Match::Exact ? requestPath == path : requestPath.startsWith(path);
}

quint64 FaultRule::drawn(quint32 seed, quint64 n)
{
    // splitmix64 of the seed and the draw's number: no state but the count.
    quint64 z = (quint64(seed) << 32) + n;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

int FaultRule::drawDelayMs()
{
    // With delayUpToMs not above delayMs, as with the default 0, the fixed delay is used and no
    // draw is counted.
    if (delayUpToMs <= delayMs)
        return delayMs;
    // The range is inclusive: from 100 to 300 takes the drawn number modulo 201 and adds 100,
    // giving 100 to 300.
    return delayMs + int(drawn(delaySeed, ++delaysDrawn) % quint64(delayUpToMs - delayMs + 1));
}

bool FaultRule::drawTaken()
{
    // At 100 or more nothing is drawn and the count stays put; at 30 a draw modulo 100 falls in
    // 0..99 and is below 30 about 30 times in 100; at 0 or below nothing is taken.
    return percent >= 100 || int(drawn(shareSeed, ++sharesDrawn) % 100) < percent;
}

FaultRule FaultRule::on(const QString &path, Match match)
{
    FaultRule rule;
    rule.path = path;
    rule.match = match;
    return rule;
}

FaultRule FaultRule::answer(const QString &path, int status, const QByteArray &body, Match match)
{
    FaultRule rule = on(path, match);
    rule.status = status;
    rule.body = body;
    return rule;
}

FaultRule FaultRule::delay(const QString &path, int ms, Match match)
{
    FaultRule rule = on(path, match);
    rule.delayMs = ms;
    return rule;
}

FaultRule FaultRule::answerLate(const QString &path, int ms, Match match)
{
    FaultRule rule = delay(path, ms, match);
    rule.afterWork = true;
    return rule;
}

FaultRule FaultRule::holdAnswer(const QString &path, Match match)
{
    // Built on hold, so held is set as well; afterWork moves the hold to after the request has
    // been acted on.
    FaultRule rule = hold(path, match);
    rule.afterWork = true;
    return rule;
}

FaultRule FaultRule::delayBetween(const QString &path, int fromMs, int toMs, quint32 seed, Match match)
{
    FaultRule rule = delay(path, fromMs, match);
    rule.delayUpToMs = toMs;
    rule.delaySeed = seed;
    return rule;
}

FaultRule FaultRule::share(FaultRule rule, int percent, quint32 seed)
{
    rule.percent = percent;
    rule.shareSeed = seed;
    return rule;
}

FaultRule FaultRule::hold(const QString &path, Match match)
{
    FaultRule rule = on(path, match);
    rule.held = true;
    return rule;
}

FaultRule FaultRule::redirect(const QString &path, const QString &url, int status, Match match)
{
    FaultRule rule = on(path, match);
    rule.redirectTo = url;
    rule.redirectStatus = status;
    return rule;
}

FaultRule FaultRule::moveTo(const QString &path, const QString &origin, int status, Match match)
{
    FaultRule rule = redirect(path, origin, status, match);
    // keepTarget makes the Location an origin that the request's own path and query are added to;
    // unlike redirect, its default match is Prefix.
    rule.keepTarget = true;
    return rule;
}

FaultRule FaultRule::cut(const QString &path, qint64 bytes, Match match)
{
    FaultRule rule = on(path, match);
    rule.cutAfter = bytes;
    return rule;
}

FaultRule FaultRule::stall(const QString &path, qint64 bytes, Match match)
{
    FaultRule rule = on(path, match);
    rule.stallAfter = bytes;
    return rule;
}

FaultRule FaultRule::holdBody(const QString &path, qint64 bytes, Match match)
{
    FaultRule rule = on(path, match);
    rule.holdAfter = bytes;
    return rule;
}

FaultRule FaultRule::silence(const QString &path, Match match)
{
    FaultRule rule = on(path, match);
    rule.silent = true;
    return rule;
}

FaultRule FaultRule::trickle(const QString &path, int bytes, int delayMs, Match match)
{
    FaultRule rule = on(path, match);
    rule.trickleBytes = bytes;
    rule.trickleDelayMs = delayMs;
    return rule;
}

FaultRule FaultRule::sendChunked(const QString &path, Match match)
{
    FaultRule rule = on(path, match);
    rule.chunked = true;
    return rule;
}

FaultRule FaultRule::wholeBodyForRanges(const QString &path, Match match)
{
    FaultRule rule = on(path, match);
    rule.ignoreRange = true;
    return rule;
}

FaultRule FaultRule::refuseRanges(const QString &path, Match match)
{
    // A canned 416 with an empty body, limited to ranged requests, so requests without a range on
    // the same path are served normally.
    FaultRule rule = answer(path, 416, QByteArray(), match);
    rule.rangedOnly = true;
    return rule;
}

FaultRule FaultRule::serveContent(const QString &path, const QByteArray &content, Match match)
{
    FaultRule rule = on(path, match);
    rule.content = content;
    return rule;
}

FaultRule FaultRule::swapInAnswer(const QString &path, const QByteArray &from, const QByteArray &to, Match match)
{
    FaultRule rule = on(path, match);
    // Starts with one pair; more pairs can be appended to the returned rule's swaps.
    rule.swaps.append({from, to});
    return rule;
}
