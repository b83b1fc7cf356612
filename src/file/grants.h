#pragma once
// What commands hold while they work, given out so that no two ever wait
// for each other: a command asks once for all it needs (Claims: its
// folders' turns, its sources, what it changes, fills or puts items into),
// waits holding none of it, and gets all of it in the one step of the GUI
// thread that finds it all free, in the order the commands asked: a later
// ask does not overtake an earlier one it conflicts with, so none starves.
// A holder never asks again while it holds: what it adds later lies under
// what it holds (a local copy into names it holds), and is taken at once.
// So a wait can only be for a holder that does not wait for a grant itself,
// and every wait has its deadline.
//
// Reads and writes of a moment (a bridge read, write or open) hold nothing:
// they wait until no holder keeps their path busy, without a place in line.
//
// GUI thread only.

#include "file/claim-index.h"
#include "file/claims.h"
#include "file/grant.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <list>
#include <map>

class Grants : public QObject
{
    Q_OBJECT
public:
    using Use = ClaimIndex::Use;
    using Granted = std::function<void(const GrantPtr &grant)>;

    static Grants *instance();

    // granted runs once: with the grant once every claim is free, or with
    // null when the deadline passes first or owner (when given) goes. At
    // once, from here, when nothing stands in the way.
    void ask(const Claims &claims, const QDeadlineTimer &deadline, Granted granted, QObject *owner = nullptr);
    // Held at once, with no look at others: for work that what the caller
    // holds already covers, or that needs no turn (a local copy it starts).
    GrantPtr holdNow(const Claims &claims);

    // done(true) once no holder keeps any of paths busy for use (at once
    // when none does), done(false) when the deadline passes first.
    void whenFree(const QStringList &paths, Use use, const QDeadlineTimer &deadline, std::function<void(bool)> done);
    bool keepsBusy(const QString &path, Use use) const { return m_held.keepsBusy(path, use); }
    // A holder works at path or in it (ClaimIndex::heldAtOrBelow).
    bool pathHeld(const QString &path) const { return m_held.heldAtOrBelow(path); }
    // A name a change would take is not free: a holder works at it or in
    // it, or may put an item there (an arrival whose name is not read back,
    // a drop that numbers its file).
    bool nameTaken(const QString &path) const { return pathHeld(path) || conflictsWithHeld(Claims().alter(path)); }
    // Some claim would conflict with one held now.
    bool conflictsWithHeld(const Claims &claims) const { return m_held.conflicts(claims); }
    // Nothing holds a path.
    bool idle() const { return m_held.holdsNoPath(); }

private:
    friend class Grant;
    struct Asker
    {
        Claims claims;
        Granted granted;
        QMetaObject::Connection ownerGone;
        QString waitsFor; // as last logged
    };
    struct Waiter
    {
        QStringList paths;
        Use use;
        std::function<void(bool)> done;
    };

    Grants() = default;
    void take(const Claims &claims) { m_held.add(claims); }
    // A grant lets go: the askers are looked at again from the event loop,
    // so that the next never starts inside the end of the one before.
    void letGo(const Claims &claims);
    void lookAgainSoon();
    void grantWhatIsFree();
    void freeWaiters();
    // sayWhy: the first path that keeps it waiting is logged.
    bool waiterFree(const Waiter &waiter, bool sayWhy) const;
    void giveUp(quint64 id, const char *why);
    // Logs what claims wait for, when that is not what was logged last.
    void logWait(const Claims &claims, const ClaimIndex &before, QString *logged) const;

    ClaimIndex m_held;
    ClaimIndex m_asked; // every asker's claims together
    std::map<quint64, Asker> m_askers; // by id: in the order they asked
    std::map<quint64, Waiter> m_waiters;
    quint64 m_last = 0;
    bool m_look_due = false;
};
