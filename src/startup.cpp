#include "startup.h"

#include "api/api-error.h"
#include "appprogram.h"
#include "certs-mgr.h"
#include "file/file-mgr.h"
#include "file/folder-mgr.h"
#include "file/winfileoperationmgr.h"
#include "instance-lock.h"
#include "mgr/appmgr.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "shell-extension.h"
#include "utils/autostart-utils.h"
#include "utils/process-utils.h"
#include "utils/server-secrets.h"
#include "view/kitresources.h"
#include "view/msg-box.h"
#include "view/tray-icon.h"
#include "view/uninstallhelperdialog.h"
#include "view/upgradedialog.h"
#include "view/versiondialog.h"

#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

const char executableName[] = "tovrin-driver";

void registerApiErrorMetaType()
{
    qRegisterMetaType<ApiError>("ApiError");
}

bool noDisplayFor(const QProcessEnvironment &environment, const QStringList &arguments)
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!environment.value(QLatin1String(name)).isEmpty())
            return false;
    }
    // Qt takes "--platform" as "-platform" too.
    return !arguments.contains(QLatin1String("-platform")) && !arguments.contains(QLatin1String("--platform"));
}

namespace {

// A line for whoever started the client from a terminal; the file log may
// not have started, or has taken over Qt's messages.
void tellOnTerminal(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

void tellNoDisplay()
{
    tellOnTerminal(QCoreApplication::translate(
        "APPProgram", "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the client runs without windows."));
}

void setApplicationLook(QApplication &app)
{
    app.setFont(OrlendConfig::instance()->fontPx12(QFont()));
    app.setPalette(OrlendConfig::instance()->textPalette(QPalette()));
}

bool isChineseLanguageName(const QString &name)
{
    return name.startsWith(QLatin1String("zh")) || name.startsWith(QLatin1String("Chinese"))
           || name.startsWith(QLatin1String("chinese"));
}

void installTranslation(QApplication &app)
{
    if (!isChineseLanguageName(QLocale::languageToString(QLocale::system().language())))
        return;
    initKitResources();
    auto *translator = new QTranslator(&app);
    // A missing resource leaves the texts in English.
    translator->load(QStringLiteral(":/vekdrive_zh.qm"));
    app.installTranslator(translator);
}

int runUninstallMode(const QString &appPath)
{
    unregisterShellExtension(appPath);
    // At the next login the desktop would start a program that is gone, or
    // the client, which makes the data folder again.
    if (writeAutoStartValue(false) != 0)
        qWarning("%s(%d): the autostart entry could not be removed", __FILE_NAME__, __LINE__);
    // The running copies end before the question: one still serving the drive
    // would write its downloads and logs into the data while it is removed.
    endOtherProcessesByName(executableName);
    {
        UninstallHelperDialog dialog(nullptr);
        dialog.exec();
    }
    // A copy started meanwhile, then this one.
    killAllProcessesByName(executableName);
    return 0;
}

int runUpdateMode(const QString &appPath, const QString &installerUrl)
{
    runUpgrade(installerUrl, appPath);
    return 0;
}

bool anotherCopyRuns()
{
    switch (InstanceLock::take(QString::fromLatin1(executableName))) {
    case InstanceLock::Taken:
        return false;
    case InstanceLock::HeldByAnother:
        return true;
    case InstanceLock::Unavailable:
        break;
    }
    // Without a usable runtime folder the running copies are counted.
    return countProcessesByName(executableName) > 1;
}

namespace {

// Once the event loop runs, so that the drive is served meanwhile.
void warnOnceLoopRuns(const QString &text)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [text] {
        MsgBox box(appTitle(), QMessageBox::Warning, text, QMessageBox::Ok);
        box.exec();
    });
}

} // namespace

bool checkServerSettings(bool withMessageBox)
{
    const QString problem = ServerSecrets::problem();
    if (problem.isEmpty())
        return true;
    qWarning().noquote() << QStringLiteral("configuration error: %1").arg(problem);
    if (withMessageBox) {
        warnOnceLoopRuns(QCoreApplication::translate("APPProgram", "The settings shared with the server are "
                                                                   "unusable, so nothing is sent to the server: %1")
                             .arg(problem));
    }
    return false;
}

void reportBridgeUnavailable(QSystemTrayIcon *tray, quint16 port, QAbstractSocket::SocketError error,
                             const QString &systemError)
{
    // Only a port in use is another program's doing.
    const QString text =
        error == QAbstractSocket::AddressInUseError
            ? QCoreApplication::translate("APPProgram", "The drive is not available: another program uses port %1.")
                  .arg(port)
            : QCoreApplication::translate("APPProgram",
                                          "The drive is not available: the bridge cannot listen on port %1: %2.")
                  .arg(port)
                  .arg(systemError);
    qWarning().noquote() << text;
    if (!tray || !QSystemTrayIcon::isSystemTrayAvailable()) {
        warnOnceLoopRuns(text);
        return;
    }
    // Not a transfer message: it shows whatever the notification setting says.
    const QPointer<QSystemTrayIcon> shown(tray);
    QTimer::singleShot(0, tray, [shown, text] {
        if (shown)
            shown->QSystemTrayIcon::showMessage(appTitle(), text, QSystemTrayIcon::Warning, 10000);
    });
}

int runAsSecondCopy()
{
    APPProgram::instance()->slot_open_drive();
    return -1;
}

int runNormalStart(QApplication &app, const QString &appPath, bool withoutDisplay)
{
    app.setQuitOnLastWindowClosed(false);
    CertsMgr::instance()->start(); // makes the configuration folder first
    VersionDialog::instance()->startCheckTimer();
    AppMgr::instance()->init();
    if (withoutDisplay) {
        qDebug("%s(%d): no display: running on the offscreen platform", __FILE_NAME__, __LINE__);
        // No one could see the login page.
        if (!configMsg::instance()->currentAccount().isValid()) {
            const QString text = QCoreApplication::translate(
                "APPProgram", "No account is logged in, and without a display the login page cannot show: log in "
                              "once from a desktop session of this user, then start the client here again.");
            qWarning().noquote() << text;
            tellOnTerminal(text);
            return noAccountExitCode;
        }
    }
    checkServerSettings(true);
    const quint16 bridgePort = quint16(SettingMg::instance()->bridgePort());
    const bool bridgeListens = AppMgr::instance()->socketRunning(bridgePort);
    qDebug("zcbsz:1");
    registerShellExtension(appPath);
    qDebug("zcbsz:2");
    // No task owns a partial file yet: what is there was left by a crash or a kill.
    FileMgr::instance()->removeOrphanPartialFiles();
    FileMgr::instance()->startScheduler();
    FolderMgr::instance()->startTimers();
    WinFileOperationMgr::instance()->startWatching();
    APPProgram *program = APPProgram::instance();
    auto *tray = new CorvaneTrayIcon;
    program->setTrayIcon(tray);
    tray->setApp(program);
    tray->showTrayIcon();
    if (!bridgeListens)
        reportBridgeUnavailable(tray, bridgePort, AppMgr::instance()->listenError(),
                                AppMgr::instance()->listenErrorString());
    // Inside the event loop: the stored account, or the login page.
    QTimer::singleShot(1000, program, &APPProgram::slot_start);
    return app.exec();
}
