/*
 * Finds the calling user's processes by executable name and ends them. processesNamed is the one
 * lookup every public function goes through: it reads the platform process table, converts each
 * wide module name and compares it to the requested name, with ".exe" added when absent.
 * endOtherProcessesByName asks the others to end, then waitForEnd polls the table until the asked
 * pids are gone or a deadline passes, and leftovers are killed. killAllProcessesByName adds ending
 * the caller afterwards.
 */
#include "utils/process-utils.h"

#include "platform/process-table.h"
#include "utils/wide-text.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSet>
#include <QThread>
#include <QVector>
#include <string>

namespace {

// Includes the terminating byte, so converted names of up to 1023 bytes fit.
const unsigned kModuleNameBuffer = 1024;
// A killed process is gone within moments; this bounds the wait for one
// that the system cannot end at all.
const int kKillWaitMs = 5000;
// Interval between process table scans in waitForEnd.
const unsigned long kPollMs = 20;

int lowerAscii(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    // Only A to Z is folded; other bytes, non-ASCII ones included, compare by their unsigned
    // value.
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

int compareIgnoringAsciiCase(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        // Stops at the first difference or at the end of a; a shorter b shows up as a difference
        // against its terminator. E.g. "App.EXE" against "app.exe" gives 0.
        const int difference = lowerAscii(*a) - lowerAscii(*b);
        if (difference != 0 || *a == '\0')
            return difference;
    }
}

QByteArray comparisonName(const char *exeName)
{
    QByteArray name(exeName);
    // The check is case-sensitive: "tool" becomes "tool.exe", but "tool.EXE" becomes
    // "tool.EXE.exe".
    if (!name.contains(".exe"))
        name += ".exe";
    return name;
}

QVector<platform::ProcessEntry> processesNamed(const char *exeName)
{
    QVector<platform::ProcessEntry> matches;
    if (!exeName)
        return matches;
    const QByteArray name = comparisonName(exeName);
    for (const platform::ProcessEntry &process : platform::userProcesses()) {
        // A failed conversion returns -1, which is not 0, so such a process is never a match.
        if (compareModuleName(process.moduleName.toStdWString().c_str(), name.constData()) == 0)
            matches.append(process);
    }
    return matches;
}

// The pids of `pids` still running under that name, waiting up to waitMs
// for them to end.
QSet<qint64> waitForEnd(const char *exeName, QSet<qint64> pids, int waitMs)
{
    // A wait of 0 is already expired, so only one scan is made.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        QSet<qint64> left;
        for (const platform::ProcessEntry &process : processesNamed(exeName)) {
            if (pids.contains(process.pid))
                left.insert(process.pid);
        }
        if (left.isEmpty() || deadline.hasExpired())
            return left;
        // Narrowing to the pids still seen means a pid that vanished once is not counted again if
        // it reappears.
        pids = left;
        QThread::msleep(kPollMs);
    }
}

} // namespace

int compareModuleName(const wchar_t *moduleName, const char *exeName)
{
    if (!moduleName || !exeName)
        return -1;
    char converted[kModuleNameBuffer];
    if (wideToAnsi(moduleName, converted, kModuleNameBuffer) <= 0)
        return -1;
    return compareIgnoringAsciiCase(converted, exeName);
}

int countProcessesByName(const char *exeName)
{
    return processesNamed(exeName).size();
}

qint64 findProcessByName(const char *exeName)
{
    const QVector<platform::ProcessEntry> matches = processesNamed(exeName);
    return matches.isEmpty() ? 0 : matches.first().pid;
}

int killProcessByName(const char *exeName)
{
    const qint64 pid = findProcessByName(exeName);
    if (pid == 0)
        return -1;
    // When the match is the caller itself, it is ended through the platform's own-process path
    // before endProcess.
    if (pid == platform::currentProcessId())
        platform::endCurrentProcess();
    platform::endProcess(pid);
    // 0 means only that a process was found; the outcome of endProcess is not checked.
    return 0;
}

void endOtherProcessesByName(const char *exeName, int graceMs)
{
    const qint64 self = platform::currentProcessId();
    QSet<qint64> asked;
    bool askedAny = true;
    // Walks repeat until one finds no pid not yet asked, so copies started during a walk are asked
    // too; asked keeps each pid from being asked twice.
    while (askedAny) {
        askedAny = false;
        for (const platform::ProcessEntry &process : processesNamed(exeName)) {
            if (process.pid != self && !asked.contains(process.pid)) {
                // One that survives or is still exiting is passed over next walk.
                platform::endProcess(process.pid);
                asked.insert(process.pid);
                askedAny = true;
            }
        }
    }
    // A copy that ignores the request would keep the drive: it is killed.
    for (const qint64 pid : waitForEnd(exeName, asked, graceMs))
        platform::killProcess(pid);
    // The result is ignored; this only bounds how long the call waits for the killed processes to
    // vanish.
    waitForEnd(exeName, asked, kKillWaitMs);
}

void killAllProcessesByName(const char *exeName, int graceMs)
{
    endOtherProcessesByName(exeName, graceMs);
    const qint64 self = platform::currentProcessId();
    // After the others are gone, only the caller can still match; if it does, it is ended.
    for (const platform::ProcessEntry &process : processesNamed(exeName)) {
        if (process.pid == self)
            platform::endCurrentProcess();
    }
}

bool isProcessRunning(const char *exeName)
{
    return findProcessByName(exeName) != 0;
}
