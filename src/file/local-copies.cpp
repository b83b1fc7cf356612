/*
 * Tracks running local copies and moves, and folders receiving items under names not yet known, by
 * id. Their paths are mirrored into path sets and a multi-hash so that isBusy can answer per path
 * without walking every copy. begin or beginArrivals records a hold and enlists its paths; end
 * delists it and wakes each waiter whose paths are no longer busy. whenFree either answers at once
 * or parks a waiter with a single-shot timer that gives up at the deadline. Holds and waiters draw
 * their ids from one counter, so no two share an id and 0 names none of them.
 */
#include "file/local-copies.h"

#include "file/arrival-names.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <limits>
#include <vector>

namespace {

bool inside(const QString &path, const QString &folder)
{
    // When the path starts with folder but is not equal to it, it is longer, so at() stays in
    // range; /a/bc is not inside /a.
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

QStringList cleaned(const QStringList &paths)
{
    QStringList clean;
    for (const QString &path : paths)
        clean << QDir::cleanPath(path);
    return clean;
}

QSet<QString> lowered(const QStringList &names)
{
    QSet<QString> lower;
    for (const QString &name : names)
        lower.insert(name.toLower());
    return lower;
}

// The names an item that arrived as given may have been sent under: given
// itself and, for each number in brackets in it, given without that number
// ("x (1).txt" -> "x.txt" and "x .txt"). One pass, nothing compiled.
QStringList wantedForms(const QString &given)
{
    QStringList forms{given};
    // Each bracket is tried on its own: a name with two numbered brackets gives one form per
    // bracket, never a form with both removed. A bracket with no digits, or with no closing
    // bracket after its digits, is skipped.
    for (int open = given.indexOf(QLatin1Char('(')); open >= 0; open = given.indexOf(QLatin1Char('('), open + 1)) {
        int close = open + 1;
        while (close < given.size() && given.at(close).isDigit())
            ++close;
        if (close == open + 1 || close >= given.size() || given.at(close) != QLatin1Char(')'))
            continue;
        const QString rest = given.mid(close + 1);
        forms << given.left(open) + rest;
        if (open > 0 && given.at(open - 1) == QLatin1Char(' '))
            forms << given.left(open - 1) + rest;
    }
    return forms;
}

} // namespace

LocalCopies *LocalCopies::instance()
{
    // A function-local static is built once, even when two threads ask for it first at the same
    // time.
    static LocalCopies *copies = [] {
        auto *made = new LocalCopies;
        // Its deadline timers fire on the GUI thread, whoever asks first.
        if (QCoreApplication::instance())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return copies;
}

quint64 LocalCopies::begin(const QStringList &sources, const QStringList &targets)
{
    // Pre-increment starts the ids at 1, leaving 0 free to mean no hold as own.
    const quint64 id = ++m_last_id;
    Running running;
    running.sources = cleaned(sources);
    running.targets = cleaned(targets);
    m_running.insert(id, running);
    enlist(id);
    return id;
}

quint64 LocalCopies::beginArrivals(const QString &folder, const QStringList &wanted, const QStringList &taken)
{
    const quint64 id = ++m_last_id;
    Running arrivals;
    arrivals.folder = QDir::cleanPath(folder);
    arrivals.wanted = lowered(wanted);
    arrivals.taken = lowered(taken);
    m_running.insert(id, arrivals);
    enlist(id);
    return id;
}

void LocalCopies::enlist(quint64 id)
{
    const Running &running = m_running[id];
    for (const QString &source : running.sources)
        m_sources.insert(source);
    for (const QString &target : running.targets)
        m_targets.insert(target);
    // An empty folder names no arrivals.
    if (!running.folder.isEmpty()) {
        m_arrival_folders.insert(running.folder, id);
        m_arrival_paths.insert(running.folder);
    }
}

void LocalCopies::delist(quint64 id)
{
    const Running &running = m_running[id];
    for (const QString &source : running.sources)
        m_sources.remove(source);
    for (const QString &target : running.targets)
        m_targets.remove(target);
    // remove deletes only this id's pair, so the folder leaves the path set only when this copy
    // had listed it; an empty folder was never inserted and removes nothing.
    if (m_arrival_folders.remove(running.folder, id) > 0)
        m_arrival_paths.remove(running.folder);
}

void LocalCopies::end(quint64 id)
{
    if (!m_running.contains(id))
        return;
    delist(id);
    m_running.remove(id);
    // Taken out first: a waiter's step may start or wait for another copy.
    std::vector<std::function<void(bool)>> freed;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (firstBusy(it->paths, it->use, it->own)) {
            ++it;
            continue;
        }
        freed.push_back(std::move(it->done));
        it = m_waiters.erase(it);
    }
    // The waiters are called only once the copy has left every look-up, so a waiter that asks
    // isBusy sees it gone.
    for (const auto &done : freed)
        done(true);
}

bool LocalCopies::isBusy(const QString &path, Use use) const
{
    const QString clean = QDir::cleanPath(path);
    // An arrival is busy for a read and for a change alike.
    if (mayArriveAt(clean))
        return true;
    // A change of the folder they arrive in, or of one above it, would leave
    // the names read back from a folder that is no more.
    if (use == Use::Change && (m_arrival_folders.contains(clean) || m_arrival_paths.containsBelow(clean)))
        return true;
    // A target, or a path below a target, is busy for any use; a path that has a target below it
    // is busy only for a change.
    if (m_targets.containsOrAbove(clean) || (use == Use::Change && m_targets.containsBelow(clean)))
        return true;
    return use == Use::Change && (m_sources.containsOrAbove(clean) || m_sources.containsBelow(clean));
}

bool LocalCopies::mayArriveAt(const QString &path) const
{
    if (m_arrival_folders.isEmpty())
        return false;
    // Each folder above the path, from the top.
    for (int slash = path.indexOf(QLatin1Char('/')); slash >= 0; slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        // For /c/f/x the folders tried are the empty string, /c and /c/f; an empty folder is never
        // enlisted, and the path itself is not tried, so only folders strictly above the path
        // count.
        const QString folder = path.left(slash);
        for (auto it = m_arrival_folders.constFind(folder); it != m_arrival_folders.cend() && it.key() == folder;
             ++it) {
            // A copy that has already ended is skipped.
            const auto running = m_running.constFind(it.value());
            if (running != m_running.cend() && mayArrive(*running, path))
                return true;
        }
    }
    return false;
}

// A read and a change alike: the name and what lies below it.
bool LocalCopies::mayArrive(const Running &running, const QString &path)
{
    const QString &folder = running.folder;
    // Only paths strictly below the folder count; the folder itself is no arrival.
    if (path.size() <= folder.size() + 1 || !inside(path, folder))
        return false;
    const int from = folder.size() + 1;
    const int slash = path.indexOf(QLatin1Char('/'), from);
    // Only the first component below the folder is the arriving name: for folder /c/f and path
    // /c/f/x (1).txt/a the name is x (1).txt, whose forms include x.txt.
    const QString name = path.mid(from, slash < 0 ? -1 : slash - from).toLower();
    // A name the folder held before is no arrival, even when it matches a wanted form.
    if (running.taken.contains(name))
        return false;
    for (const QString &form : wantedForms(name)) {
        if (running.wanted.contains(form) && ArrivalNames::mayBeGivenFor(name, form))
            return true;
    }
    return false;
}

const QString *LocalCopies::firstBusy(const QStringList &paths, Use use, quint64 own)
{
    // The asker's own hold is set aside for the look.
    const bool aside = own != 0 && m_running.contains(own);
    // Setting own aside changes the look-ups until it is enlisted again, which is why firstBusy is
    // not const; a hold that has already ended is not set aside.
    if (aside)
        delist(own);
    const QString *busy = nullptr;
    for (const QString &path : paths) {
        if (isBusy(path, use)) {
            // The pointer points into the caller's list and stays valid only as long as that list
            // does.
            busy = &path;
            break;
        }
    }
    if (aside)
        enlist(own);
    return busy;
}

void LocalCopies::whenFree(const QStringList &paths, Use use, const QDeadlineTimer &deadline,
                           std::function<void(bool)> done, quint64 own)
{
    const QString *busy = firstBusy(paths, use, own);
    if (!busy) {
        done(true);
        return;
    }
    qDebug("%s(%d): waits for a local copy or an arrival at %s", __FILE_NAME__, __LINE__, qUtf8Printable(*busy));
    const quint64 id = ++m_last_id;
    m_waiters.insert(id, Waiter{paths, use, own, std::move(done)});
    // A forever deadline is waited for as the largest int of milliseconds; a deadline already
    // passed clamps to 0, so the timer fires as soon as the event loop runs.
    const qint64 left = deadline.isForever() ? std::numeric_limits<int>::max() : deadline.remainingTime();
    QTimer::singleShot(int(qBound<qint64>(0, left, std::numeric_limits<int>::max())), this,
                       [this, id] { giveUp(id); });
}

void LocalCopies::giveUp(quint64 waiter)
{
    const auto found = m_waiters.find(waiter);
    // A waiter that end has already freed is gone, so its timer finds nothing here.
    if (found == m_waiters.end())
        return;
    // done is moved out and the waiter erased before the call, so done may add waiters or end
    // copies without touching an erased entry.
    const std::function<void(bool)> done = std::move(found->done);
    m_waiters.erase(found);
    qDebug("%s(%d): a local copy into the cache, or an arrival whose name is not read back, is still under way",
           __FILE_NAME__, __LINE__);
    done(false);
}
