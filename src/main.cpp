#include "display-loss.h"
#include "display-probe.h"
#include "platform/termination-signal.h"
#include "process-mode.h"
#include "shutdown-watchdog.h"
#include "shutdown.h"
#include "startup.h"
#include "terminal-notice.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QStringList>

#include <csignal>
#include <cstdlib>
#include <jansson.h>

int main(int argc, char **argv)
{
    // A write to a pipe or socket whose reader has gone (the terminal or the
    // program that started this one, a peer that hung up) fails; it must
    // never end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Before anything can begin the end: nothing can be made once its bound
    // has run out.
    ShutdownWatchdog::start(shutdownBoundMs());
    json_set_alloc_funcs(malloc, free);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ProcessMode mode = ProcessMode::fromArguments(arguments);
    registerApiErrorMetaType();

    // Decided before the application object: Qt's desktop platforms abort
    // where there is no display, and wait for ever on one that never answers.
    const int answerMs = displayAnswerMs();
    DisplayCheck display = checkDisplay(QProcessEnvironment::systemEnvironment(), arguments,
                                        [answerMs](const QString &platform, const QString &name) {
                                            return displayOpens(platform, name, answerMs);
                                        });
    const bool platformWasSet = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    const QByteArray platformSet = qgetenv("QT_QPA_PLATFORM");
    if (!display.platforms.isEmpty())
        qputenv("QT_QPA_PLATFORM", display.platforms);
    QApplication app(argc, argv);
    // The programs this one starts look for a display of their own.
    if (!display.platforms.isEmpty()) {
        if (platformWasSet)
            qputenv("QT_QPA_PLATFORM", platformSet);
        else
            qunsetenv("QT_QPA_PLATFORM");
    }
    if (display.fellBack(QGuiApplication::platformName()))
        display.kind = DisplayCheck::Gone;
    const bool withoutDisplay = display.withoutDisplay();
    setRunsWithoutDisplay(withoutDisplay);
    // Update mode hears a signal with its Cancel, whose wait for the copy
    // before has no bound, also where the signal comes before its dialog.
    if (mode.kind == ProcessMode::Update)
        platform::expectTerminationAction();
    platform::quitOnTerminationSignal(&app, ShutdownWatchdog::begin);
    watchForDisplayLoss(endOnDisplayLoss);
    setApplicationLook(app);
    installTranslation(app);
    const auto tellNoDisplay = [&](WindowlessWay way) {
        if (withoutDisplay)
            tellOnTerminal(noDisplayNotice(display, way));
    };
    // The executable's real path: argv[0] may be relative or a bare name.
    const QString appPath = QCoreApplication::applicationFilePath();

    const auto run = [&] {
        if (mode.kind != ProcessMode::Normal)
            checkServerSettings(false);
        if (mode.kind == ProcessMode::Uninstall) {
            tellNoDisplay(WindowlessWay::Uninstall);
            return runUninstallMode(appPath);
        }
        if (mode.kind == ProcessMode::Update) {
            tellNoDisplay(WindowlessWay::Update);
            return runUpdateMode(appPath, mode.installerUrl);
        }
        if (anotherCopyRuns()) {
            tellNoDisplay(WindowlessWay::SecondCopy);
            return runAsSecondCopy();
        }
        tellNoDisplay(WindowlessWay::Client);
        return runNormalStart(app, appPath);
    };
    shutDown(run());
}
