#include "file/local-copies.h"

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
    m_running.insert(id, Running{cleaned(sources), cleaned(targets)});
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
    qDebug("%s(%d): a local copy into the cache is still running", __FILE_NAME__, __LINE__);
    done(false);
}
