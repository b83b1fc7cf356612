/*
 * Records the claims of running jobs and answers whether a new one may run beside them. Turn keys
 * are counted, so a key added twice needs two removes; paths go into one set per kind, and arrival
 * claims into a multi-hash by folder, with their folders kept in a set of their own. remove
 * expects the Claims that add was given. firstConflict tests a job's asked Claims against what is
 * held and returns the first clash it finds; keepsBusy and heldAtOrBelow answer for one path.
 */
#include "file/claim-index.h"

#include <QDir>

void ClaimIndex::add(const Claims &claims)
{
    for (const QString &key : claims.turns)
        ++m_turns[key];
    for (const QString &path : claims.sources)
        m_sources.insert(path);
    for (const QString &path : claims.owns)
        m_owns.insert(path);
    for (const QString &path : claims.alters)
        m_alters.insert(path);
    for (const QString &path : claims.fills)
        m_fills.insert(path);
    for (const QString &path : claims.intos)
        m_intos.insert(path);
    for (const ArrivalClaim &arrivals : claims.arrivalClaims) {
        // An empty folder names no arrivals.
        if (arrivals.folder.isEmpty())
            continue;
        // Several jobs' claims on one folder stand side by side; remove finds each again by folder
        // and value.
        m_arrivals.insert(arrivals.folder, arrivals);
        m_arrival_folders.insert(arrivals.folder);
    }
}

void ClaimIndex::remove(const Claims &claims)
{
    for (const QString &key : claims.turns) {
        const auto found = m_turns.find(key);
        // The key leaves m_turns only when its count reaches zero.
        if (found != m_turns.end() && --*found == 0)
            m_turns.erase(found);
    }
    for (const QString &path : claims.sources)
        m_sources.remove(path);
    for (const QString &path : claims.owns)
        m_owns.remove(path);
    for (const QString &path : claims.alters)
        m_alters.remove(path);
    for (const QString &path : claims.fills)
        m_fills.remove(path);
    for (const QString &path : claims.intos)
        m_intos.remove(path);
    for (const ArrivalClaim &arrivals : claims.arrivalClaims) {
        const auto found = m_arrivals.find(arrivals.folder, arrivals);
        if (found == m_arrivals.end())
            continue;
        m_arrivals.erase(found);
        m_arrival_folders.remove(arrivals.folder);
    }
}

bool ClaimIndex::holdsNoPath() const
{
    return m_sources.isEmpty() && m_owns.isEmpty() && m_alters.isEmpty() && m_fills.isEmpty() && m_intos.isEmpty()
           && m_arrivals.isEmpty();
}

std::optional<ClaimIndex::Conflict> ClaimIndex::firstConflict(const Claims &asked) const
{
    // Turn keys are checked before any path; true in the Conflict marks a turn, false a path.
    for (const QString &key : asked.turns) {
        if (turnHeld(key))
            return Conflict{true, key};
    }
    for (const QString &path : asked.sources) {
        // A source does not clash with another held source: changedPathMeets is asked without
        // sources.
        if (changedPathMeets(path, false, true) || intoAtOrBelow(path) || arrivalsTake(path))
            return Conflict{false, path};
    }
    for (const QStringList *changed : {&asked.owns, &asked.fills, &asked.alters}) {
        for (const QString &path : *changed) {
            // An asked alter is not tested against held alters; asked owns and fills are tested
            // against every kind.
            if (changedPathMeets(path, true, changed != &asked.alters) || intoAtOrBelow(path) || arrivalsTake(path))
                return Conflict{false, path};
        }
    }
    for (const QString &folder : asked.intos) {
        if (m_sources.containsOrAbove(folder) || m_owns.containsOrAbove(folder) || m_alters.containsOrAbove(folder)
            || m_fills.containsOrAbove(folder) || mayArriveAt(folder))
            return Conflict{false, folder};
    }
    for (const ArrivalClaim &arrivals : asked.arrivalClaims) {
        // An arrival claim with an empty folder is skipped here as add skips it.
        if (!arrivals.folder.isEmpty() && conflictsWithArrivals(arrivals))
            return Conflict{false, arrivals.folder};
    }
    return std::nullopt;
}

bool ClaimIndex::keepsBusy(const QString &path, Use use) const
{
    const QString clean = QDir::cleanPath(path);
    // A read waits only on fills and on names arrivals may take; other uses also wait on sources,
    // owns and the arrival folders, never on alters.
    if (use == Use::Read)
        return m_fills.containsOrAbove(clean) || mayArriveAt(clean);
    // An item a move takes: a local move across file systems copies, then
    // removes its source, and a write between the two would go with it.
    return m_sources.meets(clean) || m_owns.meets(clean) || m_fills.meets(clean) || arrivalsTake(clean);
}

bool ClaimIndex::heldAtOrBelow(const QString &path) const
{
    const QString clean = QDir::cleanPath(path);
    // Arrival claims do not count here, only the five path sets.
    for (const PathSet *held : {&m_sources, &m_owns, &m_alters, &m_fills, &m_intos}) {
        if (held->contains(clean) || held->containsBelow(clean))
            return true;
    }
    return false;
}

bool ClaimIndex::changedPathMeets(const QString &path, bool sourcesCount, bool altersCount) const
{
    return m_owns.meets(path) || m_fills.meets(path) || (sourcesCount && m_sources.meets(path))
           || (altersCount && m_alters.meets(path));
}

bool ClaimIndex::arrivalsTake(const QString &path) const
{
    // A change of the folder they arrive in, or of one above it, would leave
    // the names read back from a folder that is no more.
    return mayArriveAt(path) || m_arrival_folders.contains(path) || m_arrival_folders.containsBelow(path);
}

bool ClaimIndex::mayArriveAt(const QString &path) const
{
    if (m_arrivals.isEmpty())
        return false;
    // Each folder above the path, from the top.
    for (int slash = path.indexOf(QLatin1Char('/')); slash >= 0; slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        const QString folder = path.left(slash);
        for (auto it = m_arrivals.constFind(folder); it != m_arrivals.cend() && it.key() == folder; ++it) {
            if (it->mayArriveAt(path))
                return true;
        }
    }
    return false;
}

bool ClaimIndex::conflictsWithArrivals(const ArrivalClaim &asked) const
{
    // What holds the folder they arrive in.
    const QString &folder = asked.folder;
    if (m_sources.containsOrAbove(folder) || m_owns.containsOrAbove(folder) || m_alters.containsOrAbove(folder)
        || m_fills.containsOrAbove(folder))
        return true;
    // What lies at a name they may take; a folder items go into among it.
    for (const PathSet *held : {&m_sources, &m_owns, &m_alters, &m_fills, &m_intos}) {
        if (heldPathMayArrive(*held, asked))
            return true;
    }
    // Two claims on one folder clash when sharesANameWith finds a name both may arrive under.
    for (auto it = m_arrivals.constFind(folder); it != m_arrivals.cend() && it.key() == folder; ++it) {
        if (it->sharesANameWith(asked))
            return true;
    }
    return false;
}

bool ClaimIndex::heldPathMayArrive(const PathSet &held, const ArrivalClaim &asked) const
{
    for (const QString &name : held.namesBelow(asked.folder)) {
        // Each held name under the folder is rebuilt as a path, "x (1).txt" under "a" as "a/x
        // (1).txt", and the asked claim is asked whether an arrival may take it.
        if (asked.mayArriveAt(asked.folder + QLatin1Char('/') + name))
            return true;
    }
    return false;
}
