#pragma once
// The claims of several holders (Claims), each counted as often as it was
// put in, looked up by path: whether a claim asked for conflicts with one
// held here, and whether a read or a write of a moment would meet one. A
// look costs a few hash look-ups for each path asked, however many paths
// are held: a selection may hold thousands of items.
//
// Conflicts, where "meets" is the path, a folder above it or an item below it:
// - a turn: the same folder's turn;
// - a source: an owned, altered or filled path it meets, a folder items go
//   into at or below it, or arrivals it may take (below);
// - an owned or filled path: any source, owned, altered or filled path it
//   meets, a folder items go into at or below it, or arrivals it may take;
// - an altered path: the same, but for altered paths;
// - a folder items go into: a source, owned, altered or filled path at or
//   above it, or a name an item may arrive under at or above it;
// - arrivals take a path that is a name an item may arrive under, lies in
//   one, or holds the folder they arrive in; two arrivals conflict when they
//   may give one name (ArrivalClaim::sharesANameWith).
// Sources go together, and so do folders items go into.

#include "file/claims.h"
#include "file/path-set.h"

#include <QHash>
#include <QMultiHash>
#include <QString>

#include <optional>

class ClaimIndex
{
public:
    enum class Use {
        Read, // a read of bytes: meets what is filled, or an arrival, at or above it
        Write, // a write of bytes: meets a source, what is owned or filled, or arrivals it may take
    };

    void add(const Claims &claims);
    // Takes one of each claim's insertions out.
    void remove(const Claims &claims);
    // No path is held (turns aside).
    bool holdsNoPath() const;

    // The first claim asked that conflicts with one held here: a turn's
    // folder key, or a path.
    struct Conflict
    {
        bool turn = false;
        QString what;
    };
    std::optional<Conflict> firstConflict(const Claims &asked) const;
    bool conflicts(const Claims &asked) const { return firstConflict(asked).has_value(); }
    // A read or write of path would meet a claim held here.
    bool keepsBusy(const QString &path, Use use) const;
    // A path held here lies at or below path: a name that is taken while
    // it is held. Arrivals, whose names are not known, aside.
    bool heldAtOrBelow(const QString &path) const;

private:
    bool turnHeld(const QString &key) const { return m_turns.contains(key); }
    // A path held as owned or filled, or as a source or altered where
    // those count, meets path.
    bool changedPathMeets(const QString &path, bool sourcesCount, bool altersCount) const;
    // Held arrivals may take path: it is a name one may arrive under, lies in
    // one, or holds a folder they arrive in.
    bool arrivalsTake(const QString &path) const;
    bool mayArriveAt(const QString &path) const;
    bool intoAtOrBelow(const QString &path) const { return m_intos.contains(path) || m_intos.containsBelow(path); }
    bool conflictsWithArrivals(const ArrivalClaim &asked) const;
    bool heldPathMayArrive(const PathSet &held, const ArrivalClaim &asked) const;

    QHash<QString, int> m_turns;
    PathSet m_sources;
    PathSet m_owns;
    PathSet m_alters;
    PathSet m_fills;
    PathSet m_intos;
    QMultiHash<QString, ArrivalClaim> m_arrivals; // by the folder they arrive in
    PathSet m_arrival_folders; // the same folders, for what lies above them
};
