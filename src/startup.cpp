#include "startup.h"

#include "api/api-error.h"
#include "appprogram.h"
#include "certs-mgr.h"
#include "display-loss.h"
#include "file/file-mgr.h"
#include "file/folder-mgr.h"
#include "file/leftover-sweep.h"
#include "file/winfileoperationmgr.h"
#include "instance-lock.h"
#include "platform/process-table.h"
#include "running-copies.h"
#include "mgr/appmgr.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "shell-extension.h"
#include "shutdown.h"
#include "terminal-notice.h"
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
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>

const char executableName[] = "tovrin-driver";

void registerApiErrorMetaType()
{
    qRegisterMetaType<ApiError>("ApiError");
}

namespace {

// The value after a Qt option given as "-name value" or "--name value"; a
// null string when it is not given.
QString optionValue(const QStringList &arguments, const QString &name)
{
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1Char('-') + name || arguments.at(i) == QStringLiteral("--") + name)
            return arguments.at(i + 1);
    }
    return QString();
}

bool hasOption(const QStringList &arguments, const QString &name)
{
    return arguments.contains(QLatin1Char('-') + name) || arguments.contains(QStringLiteral("--") + name);
}

// The Wayland socket that the client library would connect to.
QString waylandSocket(const QProcessEnvironment &environment, QString *named)
{
    *named = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    const QString name = named->isEmpty() ? QStringLiteral("wayland-0") : *named;
    if (name.startsWith(QLatin1Char('/')))
        return name;
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    return runtime.isEmpty() ? QString() : runtime + QLatin1Char('/') + name;
}

// The platforms Qt would try, in its order.
QStringList platformOrder(const QProcessEnvironment &environment)
{
    const QString chosen = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (!chosen.isEmpty())
        return chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QStringList order{QStringLiteral("xcb")};
    if (environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland"))
        order.prepend(QStringLiteral("wayland"));
    else if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        order.append(QStringLiteral("wayland"));
    return order;
}

} // namespace

DisplayCheck checkDisplay(const QProcessEnvironment &environment, const QStringList &arguments,
                          const DisplayProbe &opens)
{
    DisplayCheck check;
    if (hasOption(arguments, QStringLiteral("platform")))
        return check;
    QString xDisplay = optionValue(arguments, QStringLiteral("display"));
    if (xDisplay.isEmpty())
        xDisplay = environment.value(QStringLiteral("DISPLAY"));
    QString waylandNamed;
    const QString socket = waylandSocket(environment, &waylandNamed);
    // WAYLAND_SOCKET hands over a connection already made, which a look would use up.
    const bool socketGiven = !environment.value(QStringLiteral("WAYLAND_SOCKET")).isEmpty();

    QStringList kept;
    bool onlyDisplays = true; // every platform kept is X or Wayland
    bool taken = false;       // a display kept that Qt takes
    bool waylandFailed = false;
    bool xFailed = false;
    for (const QString &entry : platformOrder(environment)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).toLower();
        const bool x = name == QLatin1String("xcb");
        if (!x && !name.startsWith(QLatin1String("wayland"))) {
            kept << entry;
            onlyDisplays = false;
            continue;
        }
        const bool named = x ? !xDisplay.isEmpty() : socketGiven || !socket.isEmpty();
        // Qt tries it only if the one taken fails to come up: its display is
        // not waited for (an X server that never answers costs the whole bound).
        if (named && taken) {
            kept << entry;
            continue;
        }
        DisplayOpening opening = DisplayOpening::Fails;
        if (named && x)
            opening = opens(name, xDisplay);
        else if (named)
            opening = socketGiven ? DisplayOpening::Opens : opens(QStringLiteral("wayland"), socket);
        // One that could not be looked at is Qt's to try, as one that opened.
        if (opening == DisplayOpening::Fails) {
            (x ? xFailed : waylandFailed) = true;
        } else {
            kept << entry;
            taken = true;
        }
    }
    if (!kept.isEmpty()) {
        if (onlyDisplays)
            kept << QStringLiteral("offscreen");
        check.platforms = kept.join(QLatin1Char(';')).toLocal8Bit();
        return check;
    }
    check.platforms = "offscreen";
    if (xFailed && !xDisplay.isEmpty())
        check.xDisplay = xDisplay;
    if (waylandFailed && !waylandNamed.isEmpty())
        check.waylandDisplay = waylandNamed;
    check.kind = check.xDisplay.isEmpty() && check.waylandDisplay.isEmpty() ? DisplayCheck::Unset
                                                                            : DisplayCheck::Gone;
    return check;
}

bool DisplayCheck::fellBack(const QString &platformName) const
{
    return kind == Reachable && platformName == QLatin1String("offscreen") && platforms.endsWith(";offscreen");
}

QString noDisplayNotice(const DisplayCheck &check, WindowlessWay way)
{
    QString what;
    switch (way) {
    case WindowlessWay::Client:
        what = QCoreApplication::translate("APPProgram", "the client runs without windows.");
        break;
    case WindowlessWay::SecondCopy:
        what = QCoreApplication::translate("APPProgram", "another copy of the client is running, so this one ends.");
        break;
    case WindowlessWay::Uninstall:
        what = QCoreApplication::translate("APPProgram", "uninstall mode runs without windows.");
        break;
    case WindowlessWay::Update:
        what = QCoreApplication::translate("APPProgram", "update mode runs without windows.");
        break;
    }
    if (check.kind != DisplayCheck::Gone)
        return QCoreApplication::translate("APPProgram", "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): %1")
            .arg(what);
    QStringList gone;
    if (!check.waylandDisplay.isEmpty())
        gone << QCoreApplication::translate("APPProgram", "the Wayland display %1 cannot be opened")
                    .arg(check.waylandDisplay);
    if (!check.xDisplay.isEmpty())
        gone << QCoreApplication::translate("APPProgram", "the X display %1 cannot be opened").arg(check.xDisplay);
    if (gone.isEmpty())
        gone << QCoreApplication::translate("APPProgram", "no platform could open its display");
    return QCoreApplication::translate("APPProgram", "No display (%1): %2")
        .arg(gone.join(QCoreApplication::translate("APPProgram", " and ")), what);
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
    const QString executable = platform::currentExecutablePath();
    endOtherRunningCopies(executable, QDir::homePath());
    if (runsWithoutDisplay()) {
        // No one could tick the confirmation: the data stays, as when the
        // question is closed unconfirmed.
        tellOnTerminal(QCoreApplication::translate("APPProgram", "Without a display the deletion of the user data "
                                                                 "cannot be confirmed: it is kept in %1.")
                           .arg(QDir::toNativeSeparators(configMsg::instance()->configDir())));
    } else {
        UninstallHelperDialog dialog(nullptr);
        dialog.exec();
    }
    // And a copy started meanwhile.
    endOtherRunningCopies(executable, QDir::homePath());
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

int runNormalStart(QApplication &app, const QString &appPath)
{
    app.setQuitOnLastWindowClosed(false);
    CertsMgr::instance()->start(); // makes the configuration folder first
    VersionDialog::instance()->startCheckTimer();
    const bool dataUsable = AppMgr::instance()->init();
    // The file log's handler came in front of the watch.
    watchForDisplayLoss(endOnDisplayLoss);
    if (runsWithoutDisplay()) {
        qDebug("%s(%d): no display: running on the offscreen platform", __FILE_NAME__, __LINE__);
        // The saved account was never read: that, not a missing login, is the cause.
        if (!dataUsable) {
            tellOnTerminal(QCoreApplication::translate("APPProgram",
                                                       "The client cannot make or open %1, so the saved account "
                                                       "cannot be read: see that this user can write there, then "
                                                       "start the client again.")
                               .arg(QDir::toNativeSeparators(configMsg::instance()->unusablePath())));
            return noAccountExitCode;
        }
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
    LeftoverSweep::start(SettingMg::instance()->fileDataDir());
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
