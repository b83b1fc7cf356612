#include "platform/termination-signal.h"
#include "process-mode.h"
#include "startup.h"

#include <QApplication>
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

    QApplication app(argc, argv);
    platform::quitOnTerminationSignal(&app);
    setApplicationLook(app);
    installTranslation(app);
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
    return runNormalStart(app, appPath);
}
