#include "utils/process-utils.h"

#include "platform/process-table.h"
#include "utils/wide-text.h"

#include <QByteArray>
#include <QSet>
#include <QVector>
#include <string>

namespace {

const unsigned kModuleNameBuffer = 1024;

int lowerAscii(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

int compareIgnoringAsciiCase(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        const int difference = lowerAscii(*a) - lowerAscii(*b);
        if (difference != 0 || *a == '\0')
            return difference;
    }
}

QByteArray comparisonName(const char *exeName)
{
    QByteArray name(exeName);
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
        if (compareModuleName(process.moduleName.toStdWString().c_str(), name.constData()) == 0)
            matches.append(process);
    }
    return matches;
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
    if (pid == platform::currentProcessId())
        platform::endCurrentProcess();
    platform::endProcess(pid);
    return 0;
}

void killAllProcessesByName(const char *exeName)
{
    const qint64 self = platform::currentProcessId();
    QSet<qint64> ended;
    bool callerMatches = false;
    bool endedAny = true;
    while (endedAny) {
        endedAny = false;
        for (const platform::ProcessEntry &process : processesNamed(exeName)) {
            if (process.pid == self) {
                callerMatches = true;
            } else if (!ended.contains(process.pid)) {
                // One that survives or is still exiting is passed over next walk.
                platform::endProcess(process.pid);
                ended.insert(process.pid);
                endedAny = true;
            }
        }
    }
    if (callerMatches)
        platform::endCurrentProcess();
}

bool isProcessRunning(const char *exeName)
{
    return findProcessByName(exeName) != 0;
}
