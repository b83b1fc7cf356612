/*
 * Builds the tray icon's context menu from actions, each tied to a slot, and forwards the user's
 * choices to the application object given by setApp; without one, the login, logout, open and quit
 * entries do nothing. The menu shows either Login or Logout, decided each time it opens by whether
 * the current account is valid. Balloon messages go through a replaceable sink, Qt's own balloon
 * by default. The notification setting is checked first, and the body is escaped wherever the
 * desktop reads it as markup.
 */
#include "view/tray-icon.h"

#include "appprogram.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "view/about-dialog.h"
#include "view/baseuiwidget/vekmenu.h"
#include "view/baseuiwidget/vekqaction.h"
#include "view/kitresources.h"
#include "view/settingdialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include <algorithm>

namespace {

// Qt draws a balloon itself, in plain-text labels, only for the icon it
// embeds in an XEmbed tray (its window class QSystemTrayIconSys); every other
// tray here hands the text to the desktop's notification server, which reads
// the body as markup.
bool balloonsArePlainText()
{
    // Any top-level window of that class counts, so the answer follows whichever tray Qt uses at
    // the time of the message.
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(),
                       [](const QWidget *window) { return window->inherits("QSystemTrayIconSys"); });
}

} // namespace

CorvaneTrayIcon::CorvaneTrayIcon(QObject *parent)
    : QSystemTrayIcon(parent),
      m_contextMenu(new VekMenu),
      m_loginAction(addAction(tr("Login"), &CorvaneTrayIcon::slot_login)),
      m_logoutAction(addAction(tr("Logout"), &CorvaneTrayIcon::slot_logout)),
      m_openDriveAction(addAction(tr("Open VekDrive"), &CorvaneTrayIcon::slot_openvekdrive)),
      m_logFolderAction(addAction(tr("Open Log Folder"), &CorvaneTrayIcon::slot_openLogdirectory)),
      m_settingsAction(addAction(tr("Setting"), &CorvaneTrayIcon::slot_setting)),
      m_aboutAction(addAction(tr("&About"), &CorvaneTrayIcon::slot_about)),
      m_quitAction(addAction(tr("&Quit"), &CorvaneTrayIcon::slot_quitcorvane))
{
    m_logoutAction->setFlag(true);
    m_contextMenu->addAction(m_loginAction);
    m_contextMenu->addAction(m_logoutAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_openDriveAction);
    m_contextMenu->addAction(m_logFolderAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_settingsAction);
    m_contextMenu->addAction(m_aboutAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_quitAction);
    setContextMenu(m_contextMenu);
    // The visibility of Login and Logout is set just before the menu opens, so it reflects the
    // account state at that moment.
    connect(m_contextMenu, &QMenu::aboutToShow, this, &CorvaneTrayIcon::prepareContextMenu);
    connect(this, &QSystemTrayIcon::activated, this, &CorvaneTrayIcon::onActivated);

    initKitResources();
    setIcon(QIcon(QStringLiteral(":/corvane.ico")));
    // An empty sink installs the default, which calls QSystemTrayIcon::showMessage.
    setBalloonSink({});
}

CorvaneTrayIcon::~CorvaneTrayIcon()
{
    delete m_contextMenu;
}

VekQAction *CorvaneTrayIcon::addAction(const QString &text, void (CorvaneTrayIcon::*slot)())
{
    // Parented to the tray icon, so the actions last as long as it does; the member-function
    // pointer lets one helper connect every action.
    auto *action = new VekQAction(text, this);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void CorvaneTrayIcon::showTrayIcon()
{
    // The icon is shown even then; only the warning is added.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qWarning("%s(%d): the desktop has no notification area: no tray icon is shown", __FILE_NAME__, __LINE__);
    show();
}

void CorvaneTrayIcon::setApp(APPProgram *app)
{
    m_app = app;
}

bool CorvaneTrayIcon::showMessage(const QString &title, const QString &message,
                                  QSystemTrayIcon::MessageIcon icon, int msecs)
{
    // Read at every message, so that a change in the settings counts at once.
    if (!SettingMg::instance()->showNotifications())
        return false;
    // Messages carry file names from the server: shown as they are, never as
    // links or images. The title, always the client's own, is the
    // notification's summary, which servers show as plain text.
    m_balloonSink(title, balloonsArePlainText() ? message : message.toHtmlEscaped(), icon, msecs);
    return true;
}

bool CorvaneTrayIcon::showMessage(const QString &title, const QString &message)
{
    // The short form uses the information icon for ten seconds.
    return showMessage(title, message, QSystemTrayIcon::Information, 10000);
}

void CorvaneTrayIcon::setBalloonSink(BalloonSink sink)
{
    if (!sink) {
        // The default calls the base class's showMessage explicitly, because an unqualified call
        // would resolve to this class's own overload, which checks the setting and calls the sink
        // again.
        sink = [this](const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon, int msecs) {
            QSystemTrayIcon::showMessage(title, message, icon, msecs);
        };
    }
    m_balloonSink = std::move(sink);
}

void CorvaneTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Single clicks and other activation reasons are ignored.
    if (reason == QSystemTrayIcon::DoubleClick)
        onClick();
}

void CorvaneTrayIcon::prepareContextMenu()
{
    // A valid current account counts as logged in.
    const bool loggedIn = configMsg::instance()->currentAccount().isValid();
    m_logoutAction->setVisible(loggedIn);
    m_loginAction->setVisible(!loggedIn);
}

void CorvaneTrayIcon::onClick()
{
    openDrive();
}

void CorvaneTrayIcon::openDrive()
{
    if (m_app)
        m_app->slot_open_drive();
}

void CorvaneTrayIcon::slot_login()
{
    if (m_app)
        m_app->loginAndOpenDrive();
}

void CorvaneTrayIcon::slot_logout()
{
    if (!m_app)
        return;
    m_app->logout();
    // Logging out goes straight on to loginAndOpenDrive, the same path the Login entry takes.
    m_app->loginAndOpenDrive();
}

void CorvaneTrayIcon::slot_openvekdrive()
{
    openDrive();
}

void CorvaneTrayIcon::slot_openLogdirectory()
{
    // The folder is opened through a file URL, so the desktop's default handler for folders shows
    // it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(configMsg::instance()->logsDir()));
}

void CorvaneTrayIcon::slot_setting()
{
    // exec runs a local event loop and returns only when the dialog closes.
    SettingDialog dialog;
    dialog.exec();
}

void CorvaneTrayIcon::slot_about()
{
    AboutDialog dialog;
    dialog.exec();
}

void CorvaneTrayIcon::slot_quitcorvane()
{
    // Exits with code 0, an empty message and no further arguments.
    if (m_app)
        m_app->exitApp(0, QString(), QStringList());
}
