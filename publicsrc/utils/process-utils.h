#pragma once
// Finding, counting and ending processes by executable name. Only the
// calling user's processes are looked at. The name given is compared as it
// is when it contains ".exe" (case-sensitive search), otherwise with ".exe"
// appended; module names compare ignoring the case of ASCII letters.

#include <QtGlobal>

// -1 when an argument is missing, when the module name converts to nothing
// or to more than 1023 bytes; else 0 for equal names (ASCII case ignored),
// non-zero otherwise.
int compareModuleName(const wchar_t *moduleName, const char *exeName);

// The number of running processes of that name, the caller included.
int countProcessesByName(const char *exeName);

// The pid of the first process of that name in pid order (the caller
// included), or 0 when none runs.
qint64 findProcessByName(const char *exeName);

// Ends the process findProcessByName finds; 0, or -1 when none runs.
int killProcessByName(const char *exeName);

// How long killAllProcessesByName gives a copy to end before it is killed.
constexpr int kEndGraceMs = 5000;

// Ends every process of that name but the caller: asks each once to end,
// walking again until no new one is found, gives them graceMs, then kills the
// ones left and returns only when they are gone.
void endOtherProcessesByName(const char *exeName, int graceMs = kEndGraceMs);

// endOtherProcessesByName; then, when the caller bears the name, it is ended
// last, with exit code 0, and the call does not return.
void killAllProcessesByName(const char *exeName, int graceMs = kEndGraceMs);

bool isProcessRunning(const char *exeName);
