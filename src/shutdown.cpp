#include "shutdown.h"

#include "api/chunk-post-reply.h"
#include "api/network-managers.h"
#include "file/ctranapigather/partial-file-placer.h"
#include "file/filehashthread.h"
#include "file/leftover-sweep.h"
#include "file/winfileoperation.h"
#include "file/winfileoperationmgr.h"
#include "platform/process-table.h"
#include "platform/termination-signal.h"
#include "shutdown-watchdog.h"
#include "utils/utils.h"

#include <QDeadlineTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Far more than the steps take when nothing is stuck, and less than Qt's own
// wait for a network thread (5 s), after which Qt would leave it running.
const int kShutdownBoundMs = 3000;

struct EndStep
{
    const char *what; // for the log, should it not end in time
    void (*run)();
};

// An upload hashes again and a download is fetched again after the next
// start, as after a kill. Nobody hears of the requests given up: nothing
// runs that could act on it.
const EndStep kEndSteps[] = {
    {"the uploads' hashes", FileHashThread::stopAll},
    {"the placing of downloads", PartialFilePlacer::endAll},
    {"the upload chunks' requests",
     [] {
         ChunkPostReply::abortAll();
         ChunkPostReply::closeIdleConnections();
     }},
    {"the requests to the server and Qt's network threads", NetworkManagers::endAll},
    // A local copy is written under a hidden name and placed only whole:
    // one cut short leaves nothing under a drive name, so none is let finish.
    {"the local copies and moves", [] { WinFileOperation::cancelAll(QDeadlineTimer(shutdownBoundMs())); }},
    {"the removal of hidden copies an earlier run left",
     [] { LeftoverSweep::stop(QDeadlineTimer(shutdownBoundMs())); }},
    {"the refresh of the shell's windows", [] { WinFileOperationMgr::instance()->stopWatching(); }},
};

void sayLine(const EndLine &line, QtMsgType type, const QString &text)
{
    if (line)
        line(type, text);
    else if (type == QtWarningMsg)
        qWarning().noquote() << text;
    else
        qInfo().noquote() << text;
}

} // namespace

int shutdownBoundMs()
{
    return msFromEnvironment("TOVRIN_SHUTDOWN_BOUND_MS", kShutdownBoundMs);
}

void beginEnd(int code)
{
    ShutdownWatchdog::arm(code);
    // With the end's code, also where the end began elsewhere than here.
    platform::endAtOnceOnTerminationSignal(code);
}

void shutDown(int code, const EndLine &line)
{
    // Before anything, the first log line included: the log may lie on a
    // disk that stalls. Begun already where a signal, the quit item or the
    // display's loss began the end.
    beginEnd(code);
    ShutdownWatchdog::enter("the end's first lines");
    // Before anything is waited for: whoever asked this process to end sees
    // that it is ending, not stuck.
    platform::markCurrentProcessEnding();
    sayLine(line, QtInfoMsg, QStringLiteral("the process ends with code %1: what runs is given up").arg(code));
    for (const EndStep &step : kEndSteps) {
        ShutdownWatchdog::enter(step.what);
        step.run();
    }
    ShutdownWatchdog::enter("the end's last lines");
    sayLine(line, QtInfoMsg, QStringLiteral("the end's steps are over"));
    std::fflush(nullptr);
    // Without the teardown of Qt and the libraries, which has no bound. The
    // exit handlers registered for a quick exit run (the tests' thread
    // check); the program registers none.
    std::quick_exit(code);
}

void endOnDisplayLoss(int code, QtMessageHandler log, const QString &warning)
{
    beginEnd(code);
    const EndLine line = [log](QtMsgType type, const QString &text) { log(type, QMessageLogContext(), text); };
    line(QtWarningMsg, warning);
    line(QtWarningMsg, QStringLiteral("the display's connection broke: the client ends"));
    shutDown(code, line);
}
