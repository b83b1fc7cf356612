#include "platform/termination-signal.h"
#include "process-mode.h"
#include "startup.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdlib>
#include <jansson.h>

int main(int argc, char **argv)
{
    json_set_alloc_funcs(malloc, free);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ProcessMode mode = ProcessMode::fromArguments(arguments);
    registerApiErrorMetaType();

    // Decided before the application object: Qt's desktop platforms abort
    // where there is no display.
    const bool withoutDisplay = noDisplayFor(QProcessEnvironment::systemEnvironment(), arguments);
    if (withoutDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The programs this one starts look for a display of their own.
    if (withoutDisplay)
        qunsetenv("QT_QPA_PLATFORM");
    platform::quitOnTerminationSignal(&app);
    setApplicationLook(app);
    installTranslation(app);
    if (withoutDisplay)
        tellNoDisplay();
    // The executable's real path: argv[0] may be relative or a bare name.
    const QString appPath = QCoreApplication::applicationFilePath();

    if (mode.kind != ProcessMode::Normal)
        checkServerSettings(false);
    if (mode.kind == ProcessMode::Uninstall)
        return runUninstallMode(appPath);
    if (mode.kind == ProcessMode::Update)
        return runUpdateMode(appPath, mode.installerUrl);
    if (anotherCopyRuns())
        return runAsSecondCopy();
    return runNormalStart(app, appPath, withoutDisplay);
}
