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
    const quint64 id = ++m_last_id;
    Running running;
    running.sources = cleaned(sources);
    running.targets = cleaned(targets);
    m_running.insert(id, running);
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
    return id;
}

void LocalCopies::end(quint64 id)
{
    if (m_running.remove(id) == 0)
        return;
    // Taken out first: a waiter's step may start or wait for another copy.
    std::vector<std::function<void(bool)>> freed;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (anyBusy(it->paths, it->use)) {
            ++it;
            continue;
        }
        freed.push_back(std::move(it->done));
        it = m_waiters.erase(it);
    }
    for (const auto &done : freed)
        done(true);
}

bool LocalCopies::isBusy(const QString &path, Use use) const
{
    const QString clean = QDir::cleanPath(path);
    for (const Running &running : m_running) {
        if (!running.folder.isEmpty()) {
            if (mayArrive(running, clean))
                return true;
            continue;
        }
        for (const QString &target : running.targets) {
            if (inside(clean, target) || (use == Use::Change && inside(target, clean)))
                return true;
        }
        if (use == Use::Read)
            continue;
        for (const QString &source : running.sources) {
            if (inside(clean, source) || inside(source, clean))
                return true;
        }
    }
    return false;
}

// A read and a change alike: the name and what lies below it.
bool LocalCopies::mayArrive(const Running &running, const QString &path)
{
    const QString &folder = running.folder;
    if (path.size() <= folder.size() + 1 || !inside(path, folder))
        return false;
    const int from = folder.size() + 1;
    const int slash = path.indexOf(QLatin1Char('/'), from);
    const QString name = path.mid(from, slash < 0 ? -1 : slash - from).toLower();
    if (running.taken.contains(name))
        return false;
    for (const QString &form : wantedForms(name)) {
        if (running.wanted.contains(form) && ArrivalNames::mayBeGivenFor(name, form))
            return true;
    }
    return false;
}

bool LocalCopies::anyBusy(const QStringList &paths, Use use) const
{
    for (const QString &path : paths) {
        if (isBusy(path, use))
            return true;
    }
    return false;
}

void LocalCopies::whenFree(const QStringList &paths, Use use, const QDeadlineTimer &deadline,
                           std::function<void(bool)> done)
{
    if (!anyBusy(paths, use)) {
        done(true);
        return;
    }
    qDebug("%s(%d): work on the drive waits for a local copy, or for an arrival's name", __FILE_NAME__, __LINE__);
    const quint64 id = ++m_last_id;
    m_waiters.insert(id, Waiter{paths, use, std::move(done)});
    const qint64 left = deadline.isForever() ? std::numeric_limits<int>::max() : deadline.remainingTime();
    QTimer::singleShot(int(qBound<qint64>(0, left, std::numeric_limits<int>::max())), this,
                       [this, id] { giveUp(id); });
}

void LocalCopies::giveUp(quint64 waiter)
{
    const auto found = m_waiters.find(waiter);
    if (found == m_waiters.end())
        return;
    const std::function<void(bool)> done = std::move(found->done);
    m_waiters.erase(found);
    qDebug("%s(%d): a local copy into the cache, or an arrival whose name is not read back, is still under way",
           __FILE_NAME__, __LINE__);
    done(false);
}
