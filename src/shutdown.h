#pragma once
// The process's end, for every way it runs and however it ends (its quit
// item, SIGTERM, SIGINT or SIGHUP, uninstall, update mode, a second copy, its
// display gone): called by main once the way it runs is over, or on Qt's
// warning that its display is gone. It never returns.

#include <QString>
#include <QtGlobal>

#include <functional>

// How long the end may take, TOVRIN_SHUTDOWN_BOUND_MS or a few seconds.
int shutdownBoundMs();

// The end begins, to end the process with code: its bound runs from now (a
// termination signal began it already), and a SIGTERM or SIGINT from now on
// ends the process at once with code. The first step of every end the
// program begins itself, before anything that may block (a log line, a call
// to the desktop); shutDown begins with it too.
void beginEnd(int code);

// Writes one of the end's own lines to the log.
using EndLine = std::function<void(QtMsgType type, const QString &line)>;

// Stops every thread that works for the program: the transfers' hashes and
// placing, the requests to the server and Qt's network threads, the local
// copies and moves (cancelled: nothing half-written is placed) and the
// removal of hidden copies an earlier run left, then the refresh of the
// shell's windows; then ends the process with code. Its bound is armed
// before it does anything else (a termination signal began it already) and
// holds to its last instruction: past it the end says what it was giving up
// and ends at once with code. The process
// first says it is ending (to whoever asked it to end, and to a second
// SIGTERM or SIGINT, which then ends it at once with code). No teardown runs
// at all, neither Qt's (its display's connection waits for a display that
// may no longer answer, its host lookups for their pool) nor the exit
// handlers: what the program writes is on disk as each write returns. line,
// where given, writes the end's own lines in place of Qt's messages.
[[noreturn]] void shutDown(int code, const EndLine &line = EndLine());

// For Qt's warning that the display's connection broke, which Qt follows
// with its own end: the end's bound begins, then the warning and the end's
// lines go to log, and the end ends the process with code before Qt's exit
// would.
[[noreturn]] void endOnDisplayLoss(int code, QtMessageHandler log, const QString &warning);
