#include "display-loss.h"

#include "shutdown-watchdog.h"
#include "shutdown.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// As Qt 5.15 words them (its X11 platform, Xlib's I/O error handler there,
// its Wayland platform); each ends the process with 1.
const char *const kLossWarnings[] = {
    "The X11 connection broke (error ",
    "The X11 connection broke: ",
    "The Wayland connection broke.",
    "The Wayland connection experienced a fatal error: ",
};
const int kLossCode = 1;
// As a shell tells the abort that Qt makes of a fatal message, should the
// message's line hold the process past the end's bound.
const int kFatalCode = 128 + SIGABRT;

std::atomic<QtMessageHandler> handlerBelow{nullptr};
std::atomic<DisplayLossAction> lossAction{nullptr};

void watchMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QtMessageHandler below = handlerBelow.load();
    const int code = displayLossCode(type, message);
    const DisplayLossAction action = lossAction.load();
    const QCoreApplication *app = QCoreApplication::instance();
    // Before the warning goes to the log, which may stall: the action bounds
    // the end first, then writes it.
    if (code != 0 && action && app && QThread::currentThread() == app->thread()) {
        action(code, below, message);
        return;
    }
    // Qt ends the process right after these, once their lines are written:
    // the bound runs from before them, as the log may stall.
    if (code != 0 && action) {
        beginEnd(code);
        ShutdownWatchdog::enter("the lines of a display lost on a thread of Qt's own");
    } else if (type == QtFatalMsg) {
        beginEnd(kFatalCode);
        ShutdownWatchdog::enter("the line of a fatal message");
    }
    if (below)
        below(type, context, message);
    if (code == 0 || !action)
        return;
    if (below)
        below(QtWarningMsg, QMessageLogContext(),
              QStringLiteral("the display's connection broke on a thread of Qt's own: ending at once"));
    ::_exit(code);
}

} // namespace

int displayLossCode(QtMsgType type, const QString &message)
{
    if (type != QtWarningMsg)
        return 0;
    for (const char *warning : kLossWarnings) {
        if (message.startsWith(QLatin1String(warning)))
            return kLossCode;
    }
    return 0;
}

void watchForDisplayLoss(DisplayLossAction onLoss)
{
    lossAction = onLoss;
    const QtMessageHandler previous = qInstallMessageHandler(watchMessage);
    if (previous != watchMessage)
        handlerBelow = previous;
}
