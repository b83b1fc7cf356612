/*
 * Hands out claims to commands in the order they asked, through two claim indexes: m_held, filled
 * and emptied by Grant objects, and m_asked, the union of the waiting askers' claims. An ask that
 * conflicts with neither is granted at once; otherwise it waits in m_askers until a release queues
 * one pass on the event loop. That pass grants, in id order, each asker free of held claims and of
 * earlier waiters, then wakes the whenFree waiters. A deadline timer or the owner's destruction
 * removes a waiting asker through giveUp. Callbacks run only after the maps are updated.
 */
#include "file/grants.h"

#include <QCoreApplication>
#include <QTimer>

#include <limits>
#include <utility>
#include <vector>

namespace {

int msUntil(const QDeadlineTimer &deadline)
{
    // QTimer takes int milliseconds, so a deadline that never expires becomes INT_MAX and a passed
    // one 0. A timer with 1500 ms left fires after 1500 ms; a passed one fires on the next turn of
    // the event loop.
    const qint64 left = deadline.isForever() ? std::numeric_limits<int>::max() : deadline.remainingTime();
    return int(qBound<qint64>(0, left, std::numeric_limits<int>::max()));
}

} // namespace

Grants *Grants::instance()
{
    static Grants *grants = [] {
        auto *made = new Grants;
        // Its deadline timers fire on the GUI thread, whoever asks first.
        if (QCoreApplication::instance())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return grants;
}

void Grants::ask(const Claims &claims, const QDeadlineTimer &deadline, Granted granted, QObject *owner)
{
    // Checking m_asked too keeps a new ask from overtaking a waiting one it conflicts with, even
    // when nothing held stands in its way.
    if (!m_held.conflicts(claims) && !m_asked.conflicts(claims)) {
        granted(std::make_shared<Grant>(this, claims));
        return;
    }
    // Ids only grow, so m_askers, ordered by id, keeps the order of asking.
    const quint64 id = ++m_last;
    Asker &asker = m_askers[id];
    logWait(claims, m_asked, &asker.waitsFor);
    asker.claims = claims;
    asker.granted = std::move(granted);
    m_asked.add(claims);
    if (owner)
        asker.ownerGone = connect(owner, &QObject::destroyed, this, [this, id] { giveUp(id, "its asker is gone"); });
    if (!deadline.isForever())
        QTimer::singleShot(msUntil(deadline), this, [this, id] { giveUp(id, "the deadline passed first"); });
}

GrantPtr Grants::holdNow(const Claims &claims)
{
    return std::make_shared<Grant>(this, claims);
}

void Grants::whenFree(const QStringList &paths, Use use, const QDeadlineTimer &deadline,
                      std::function<void(bool)> done)
{
    Waiter waiter{paths, use, std::move(done)};
    if (waiterFree(waiter, true)) {
        waiter.done(true);
        return;
    }
    const quint64 id = ++m_last;
    m_waiters.emplace(id, std::move(waiter));
    QTimer::singleShot(msUntil(deadline), this, [this, id] {
        const auto found = m_waiters.find(id);
        if (found == m_waiters.end())
            return;
        const std::function<void(bool)> done = std::move(found->second.done);
        m_waiters.erase(found);
        qDebug("%s(%d): a local copy into the cache, or an arrival whose name is not read back, is still under way",
               __FILE_NAME__, __LINE__);
        done(false);
    });
}

bool Grants::waiterFree(const Waiter &waiter, bool sayWhy) const
{
    for (const QString &path : waiter.paths) {
        if (m_held.keepsBusy(path, waiter.use)) {
            if (sayWhy)
                qDebug("%s(%d): waits for a local copy or an arrival at %s", __FILE_NAME__, __LINE__,
                       qUtf8Printable(path));
            return false;
        }
    }
    return true;
}

void Grants::letGo(const Claims &claims)
{
    m_held.remove(claims);
    lookAgainSoon();
}

void Grants::lookAgainSoon()
{
    // Several releases in one step of the GUI thread queue a single pass.
    if (m_look_due)
        return;
    m_look_due = true;
    QMetaObject::invokeMethod(this, [this] {
        m_look_due = false;
        grantWhatIsFree();
        freeWaiters();
    }, Qt::QueuedConnection);
}

void Grants::grantWhatIsFree()
{
    // In the order asked: one that must wait keeps every later one that
    // conflicts with it waiting too.
    ClaimIndex earlier;
    std::vector<std::pair<GrantPtr, Granted>> granted;
    for (auto it = m_askers.begin(); it != m_askers.end();) {
        const Claims &claims = it->second.claims;
        // earlier gathers the claims of the waiting askers before this one, so a later conflicting
        // asker keeps its place behind them.
        if (m_held.conflicts(claims) || earlier.conflicts(claims)) {
            // What it waits for now, as one before it went.
            logWait(claims, earlier, &it->second.waitsFor);
            earlier.add(claims);
            ++it;
            continue;
        }
        m_asked.remove(claims);
        disconnect(it->second.ownerGone);
        // The Grant constructor adds the claims to m_held, so askers later in this loop see them
        // as held.
        granted.emplace_back(std::make_shared<Grant>(this, claims), std::move(it->second.granted));
        it = m_askers.erase(it);
    }
    // Taken out first: a grantee may ask, or let go, at once.
    for (auto &[grant, run] : granted)
        run(grant);
}

void Grants::freeWaiters()
{
    std::vector<std::function<void(bool)>> freed;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (!waiterFree(it->second, false)) {
            ++it;
            continue;
        }
        freed.push_back(std::move(it->second.done));
        it = m_waiters.erase(it);
    }
    for (const auto &done : freed)
        done(true);
}

void Grants::giveUp(quint64 id, const char *why)
{
    const auto found = m_askers.find(id);
    if (found == m_askers.end())
        return;
    // Taken out before erasing, and run last, after the asker is gone from every index.
    const Granted granted = std::move(found->second.granted);
    m_asked.remove(found->second.claims);
    disconnect(found->second.ownerGone);
    m_askers.erase(found);
    qWarning("%s(%d): change refused: what it needs is not free in time (%s)", __FILE_NAME__, __LINE__, why);
    // Those behind it may go now.
    lookAgainSoon();
    granted(nullptr);
}

void Grants::logWait(const Claims &claims, const ClaimIndex &before, QString *logged) const
{
    for (const ClaimIndex *holders : {&m_held, &before}) {
        const std::optional<ClaimIndex::Conflict> conflict = holders->firstConflict(claims);
        if (!conflict)
            continue;
        const QString why = conflict->turn ? QStringLiteral("a change in %1 waits for the one before it")
                                           : QStringLiteral("a change waits for the work at %1");
        const QString line = why.arg(conflict->what);
        // Logs only when the reason changes, so a pass that finds the same wait logs nothing new.
        if (line != *logged)
            qDebug("%s(%d): %s", __FILE_NAME__, __LINE__, qUtf8Printable(line));
        *logged = line;
        return;
    }
}
