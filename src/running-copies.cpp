#include "running-copies.h"

#include "platform/process-table.h"
#include "shutdown.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace {

// A killed process is gone within moments.
const int kKillWaitMs = 5000;
const unsigned long kPollMs = 20;

// The home folder the process was started with, as Qt takes it: HOME, else
// the user's entry.
QString homeOf(qint64 pid)
{
    QString home;
    if (platform::startingValue(pid, "HOME", &home) && !home.isEmpty())
        return QDir::cleanPath(home);
    const passwd *entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? QDir::cleanPath(QFile::decodeName(entry->pw_dir)) : QString();
}

// A copy of executable for home, by its own entry in /proc.
bool isCopy(const platform::ProcessEntry &process, const QString &executable, const QString &home)
{
    return process.executable == executable && homeOf(process.pid) == home;
}

// A copy asked to end: since when, and how long it had waited for a
// processor by then.
struct AskedCopy
{
    QElapsedTimer since;
    qint64 waitedNs = 0;
};

AskedCopy askedNow(qint64 pid, const ProcessorWait &processorWaitNs)
{
    AskedCopy copy;
    copy.waitedNs = processorWaitNs(pid);
    copy.since.start();
    return copy;
}

// The time the copy has had to end since it was asked: a machine too busy
// to run it (a copy just started and still setting up, or one slow to wind
// down) does not count against it, or a slow copy would be killed as if it
// were hung.
qint64 timeToEndMs(qint64 pid, const AskedCopy &copy, const ProcessorWait &processorWaitNs)
{
    const qint64 waitedMs = qMax<qint64>(0, processorWaitNs(pid) - copy.waitedNs) / 1000000;
    return copy.since.elapsed() - waitedMs;
}

// Those of the copies asked still running, each looked at alone: the
// wait polls, and a walk of every process each time would cost far more.
QSet<qint64> stillRunning(const QString &executable, const QString &home, const QHash<qint64, AskedCopy> &asked)
{
    const QString wanted = QDir::cleanPath(home);
    QSet<qint64> left;
    for (const qint64 pid : asked.keys()) {
        const std::optional<platform::ProcessEntry> process = platform::userProcess(pid);
        if (process && isCopy(*process, executable, wanted))
            left.insert(pid);
    }
    return left;
}

} // namespace

int copyEndingBoundMs()
{
    return shutdownBoundMs() + kCopyEndingMarginMs;
}

QVector<qint64> otherRunningCopies(const QString &executable, const QString &home)
{
    QVector<qint64> copies;
    const qint64 self = platform::currentProcessId();
    const QString wanted = QDir::cleanPath(home);
    for (const platform::ProcessEntry &process : platform::userProcesses()) {
        if (process.pid != self && isCopy(process, executable, wanted))
            copies.append(process.pid);
    }
    return copies;
}

void endOtherRunningCopies(const QString &executable, const QString &home, int graceMs, int endingMs,
                           const ProcessorWait &processorWaitNs)
{
    QHash<qint64, AskedCopy> asked;
    for (bool askedAny = true; askedAny;) {
        askedAny = false;
        for (const qint64 pid : otherRunningCopies(executable, home)) {
            if (!asked.contains(pid)) {
                asked.insert(pid, askedNow(pid, processorWaitNs));
                platform::endProcess(pid);
                askedAny = true;
            }
        }
    }
    const qint64 endingBoundMs = qint64(graceMs) + endingMs;
    QSet<qint64> killed;
    QDeadlineTimer killWait(QDeadlineTimer::Forever);
    for (QSet<qint64> left = stillRunning(executable, home, asked); !left.isEmpty();
         left = stillRunning(executable, home, asked)) {
        for (const qint64 pid : qAsConst(left)) {
            // One that ignores the request would keep the drive.
            const AskedCopy copy = asked.value(pid);
            if (killed.contains(pid) || !copy.since.hasExpired(graceMs))
                continue;
            const qint64 hadMs = timeToEndMs(pid, copy, processorWaitNs);
            if (hadMs < graceMs)
                continue;
            // One that says it is ending has a bound of its own: past it, it is stuck too.
            if (hadMs >= endingBoundMs || !platform::processSaysEnding(pid)) {
                platform::killProcess(pid);
                killed.insert(pid);
            }
        }
        // Bounds the wait for one that the system cannot end at all.
        if (killWait.isForever() && killed.contains(left))
            killWait.setRemainingTime(kKillWaitMs);
        if (killWait.hasExpired())
            return;
        QThread::msleep(kPollMs);
    }
}
