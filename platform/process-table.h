#pragma once
// The running processes of the calling user, read from /proc.

#include <QString>
#include <QVector>
#include <optional>

namespace platform {

struct ProcessEntry
{
    qint64 pid = 0;
    // The executable's base name as the platform would show a module name:
    // the name of the file behind /proc/<pid>/exe (not comm, which is cut at
    // 15 characters, nor argv[0], which a process may change), with ".exe"
    // appended unless it already ends so in any case. "tovrin-driver" thus
    // shows as "tovrin-driver.exe", "setup.EXE" stays "setup.EXE".
    QString moduleName;
    // The executable's full path (without the " (deleted)" of one replaced since).
    QString executable;
};

// The environment variable that confines the list to one group of processes:
// when the caller's environment sets it, only processes started with the same
// value are listed. Unset, as in every real use, all of the user's processes
// count. Test runs set it, so that copies of the program started by one run
// are never counted or ended by another run of the same user.
extern const char processScopeVariable[];

// Processes whose /proc entry belongs to the real user id of the caller and
// whose executable can be read, in ascending pid order, within the scope
// above. Others' processes are never listed, so nothing built on this list
// can reach them.
QVector<ProcessEntry> userProcesses();

// The entry of pid when userProcesses would list it; none otherwise (gone,
// another user's, outside the scope).
std::optional<ProcessEntry> userProcess(qint64 pid);

qint64 currentProcessId();

// The value of variable in the environment the process was started with;
// false when it is not there or the process cannot be read.
bool startingValue(qint64 pid, const char *variable, QString *value);

// Marks the calling process as ending though it still finishes work (its
// name in /proc becomes endingProcessName), so that whoever asked it to end
// can tell it from one that ignores the request.
void markCurrentProcessEnding();
bool processSaysEnding(qint64 pid);
extern const char endingProcessName[];

// How long, in nanoseconds, the threads of the process have waited for a
// processor while ready to run, all together; 0 where the system keeps no
// such figure or the process is gone.
qint64 processorWaitNs(qint64 pid);

// The running executable's full path (/proc/self/exe); empty when unreadable.
QString currentExecutablePath();

// Asks the process to end (SIGTERM, which ends a process that does not
// handle it). Refuses pids below 2, which would reach process groups or init.
bool endProcess(qint64 pid);

// Ends the process by force (SIGKILL), for one that ignored endProcess.
// Refuses pids below 2 as well.
bool killProcess(qint64 pid);

// Ends the calling process at once with exit code 0.
[[noreturn]] void endCurrentProcess();

} // namespace platform
