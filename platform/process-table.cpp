/*
 * Reads /proc to list and inspect the caller's processes, and signals or renames them.
 * userProcesses goes through the numeric /proc entries and passes each to listedProcess, which
 * keeps only entries owned by the real uid, with a readable exe link and, when the scope variable
 * is set, its exact entry in the starting environment. userProcess applies the same filter to one
 * pid. The ending mark travels through the kernel's process name: markCurrentProcessEnding sets
 * it, and processSaysEnding reads it back from comm.
 */
#include "platform/process-table.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <optional>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kProcRoot = QStringLiteral("/proc");

QString executableOf(const QString &procEntry)
{
    char buffer[4096];
    const QByteArray link = QFile::encodeName(procEntry + QStringLiteral("/exe"));
    // readlink writes no terminating NUL. A length that fills the whole buffer may be a cut path,
    // so that case yields empty.
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return QString();
    QString target = QFile::decodeName(QByteArray(buffer, int(length)));
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

QString moduleNameOf(const QString &executable)
{
    QString name = executable.mid(executable.lastIndexOf(QLatin1Char('/')) + 1);
    if (!name.isEmpty() && !name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name += QLatin1String(".exe");
    return name;
}

bool ownedByCaller(const QString &procEntry)
{
    struct stat info;
    // A process that has already gone fails stat, so it is not listed.
    return ::stat(QFile::encodeName(procEntry).constData(), &info) == 0 && info.st_uid == ::getuid();
}

// "NAME=value" of the caller's scope; empty when no scope is set.
QByteArray scopeEntry()
{
    const QByteArray value = qgetenv(processScopeVariable);
    // Built once per listing, so every process's environ is compared against the same whole
    // NAME=value entry.
    return value.isEmpty() ? QByteArray() : QByteArray(processScopeVariable) + '=' + value;
}

// The environment the process was started with holds entry.
bool startedWith(const QString &procEntry, const QByteArray &entry)
{
    QFile environment(procEntry + QStringLiteral("/environ"));
    // environ is NUL-separated and whole entries are compared, so NAME=ab does not match NAME=abc.
    return environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(entry);
}

// The entry of pid when it is one userProcesses lists.
std::optional<ProcessEntry> listedProcess(qint64 pid, const QByteArray &scope)
{
    const QString procEntry = kProcRoot + QLatin1Char('/') + QString::number(pid);
    if (pid <= 0 || !ownedByCaller(procEntry))
        return std::nullopt;
    const QString executable = executableOf(procEntry);
    const QString name = moduleNameOf(executable);
    if (name.isEmpty()) // kernel threads and processes already gone have none
        return std::nullopt;
    if (!scope.isEmpty() && !startedWith(procEntry, scope))
        return std::nullopt;
    return ProcessEntry{pid, name, executable};
}

} // namespace

const char processScopeVariable[] = "TOVRIN_PROCESS_SCOPE";

QVector<ProcessEntry> userProcesses()
{
    QVector<ProcessEntry> processes;
    const QByteArray scope = scopeEntry();
    const QStringList entries = QDir(kProcRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // Non-numeric entries such as self or sys are skipped.
        if (!isPid)
            continue;
        if (const std::optional<ProcessEntry> process = listedProcess(pid, scope))
            processes.append(*process);
    }
    // entryList orders names as text, where "10" comes before "9", so the pids are sorted again as
    // numbers.
    std::sort(processes.begin(), processes.end(),
              [](const ProcessEntry &a, const ProcessEntry &b) { return a.pid < b.pid; });
    return processes;
}

std::optional<ProcessEntry> userProcess(qint64 pid)
{
    return listedProcess(pid, scopeEntry());
}

qint64 currentProcessId()
{
    return ::getpid();
}

// Shorter than the 15 bytes the kernel keeps for a thread name, so comm reads it back whole.
const char endingProcessName[] = "tovrin-ending";

bool startingValue(qint64 pid, const char *variable, QString *value)
{
    QFile environment(kProcRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/environ"));
    // Another user's environ, or that of a process that has gone, fails to open, and the result is
    // false.
    if (pid <= 0 || !environment.open(QIODevice::ReadOnly))
        return false;
    const QByteArray prefix = QByteArray(variable) + '=';
    // Only the environment as the process started is seen here: changes it makes later do not
    // show.
    for (const QByteArray &entry : environment.readAll().split('\0')) {
        if (entry.startsWith(prefix)) {
            *value = QFile::decodeName(entry.mid(prefix.size()));
            return true;
        }
    }
    return false;
}

// PR_SET_NAME renames only the calling thread, while /proc/<pid>/comm shows the main thread's
// name, so processSaysEnding sees the mark only when the main thread calls this.
void markCurrentProcessEnding()
{
    ::prctl(PR_SET_NAME, endingProcessName, 0, 0, 0);
}

bool processSaysEnding(qint64 pid)
{
    QFile name(kProcRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/comm"));
    // trimmed drops the newline that ends comm.
    return pid > 0 && name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == endingProcessName;
}

qint64 processorWaitNs(qint64 pid)
{
    if (pid <= 0)
        return 0;
    // Each thread's schedstat: time on a processor, time waiting for one, slices.
    const QString tasks = kProcRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/task");
    qint64 waited = 0;
    for (const QString &thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + thread + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            waited += stat.readAll().split(' ').value(1).trimmed().toLongLong();
    }
    return waited;
}

QString currentExecutablePath()
{
    // /proc/self resolves to whichever process reads it, so this is the caller's own executable.
    return executableOf(QStringLiteral("/proc/self"));
}

bool endProcess(qint64 pid)
{
    return pid > 1 && ::kill(pid_t(pid), SIGTERM) == 0;
}

bool killProcess(qint64 pid)
{
    return pid > 1 && ::kill(pid_t(pid), SIGKILL) == 0;
}

void endCurrentProcess()
{
    // _exit runs no atexit handlers or static destructors, so the stdio buffers are flushed first
    // or their output would be lost.
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace platform
