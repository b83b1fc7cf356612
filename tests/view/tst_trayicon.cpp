// The tray icon's menu and actions, called directly: the offscreen platform
// has no notification area. A balloon is also followed into Qt's own tray, on
// an X display of the test's own, and so is a quit that the tray holds.

#include "appprogram.h"
#include "common/apitestsupport.h"
#include "common/desktop-urls.h"
#include "common/dialog-run.h"
#include "common/child-process.h"
#include "common/named-child.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "common/xvfb-display.h"
#include "common/waits.h"
#include "file/download-task.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "platform/shell-change-notify.h"
#include "platform/shell-open.h"
#include "shutdown-watchdog.h"
#include "view/about-dialog.h"
#include "view/baseuiwidget/vekmenu.h"
#include "view/loginpage.h"
#include "view/settingdialog.h"
#include "view/tray-icon.h"

#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

struct Balloon
{
    QString title;
    QString message;
    QSystemTrayIcon::MessageIcon icon;
    int msecs;
    bool operator==(const Balloon &other) const
    {
        return title == other.title && message == other.message && icon == other.icon && msecs == other.msecs;
    }
};

CorvaneTrayIcon::BalloonSink recordInto(QList<Balloon> &balloons)
{
    return [&balloons](const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon, int msecs) {
        balloons.append({title, message, icon, msecs});
    };
}

// Set in a helper process on an X display, to what it does there: "quit",
// a quit whose icon is held; otherwise it shows a balloon.
const char onXChildVariable[] = "TOVRIN_TRAY_ON_X_CHILD";
// Set to keep a screenshot of that display with the balloon.
const char balloonScreenshotVariable[] = "TOVRIN_BALLOON_SCREENSHOT";
const QString balloonTitle = QStringLiteral("Transmit a message");
const QString balloonText = QStringLiteral("R&D <b>plan</b>.txt download started.");

// A desktop's notification area as Qt finds it on X11: the owner of the tray
// selection of the screen. This one embeds nothing and shows no balloons, so
// Qt shows its own beside the icon.
bool ownTraySelection(xcb_connection_t *connection, int screenNumber)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return false;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber);
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr);
    if (!atom)
        return false;
    xcb_set_selection_owner(connection, window, atom->atom, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner && owner->owner == window;
    std::free(owner);
    std::free(atom);
    return owned;
}

QWidget *shownTopLevel(const char *className)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->inherits(className) && window->isVisible())
            return window;
    }
    return nullptr;
}

using XConnection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)>;

// The notification area of the display that DISPLAY names, held for as long
// as the connection lives; null when it cannot be.
XConnection holdNotificationArea()
{
    int screenNumber = 0;
    XConnection area(xcb_connect(nullptr, &screenNumber), xcb_disconnect);
    if (xcb_connection_has_error(area.get()) || !ownTraySelection(area.get(), screenNumber)) {
        std::fprintf(stderr, "no notification area could be held\n");
        area.reset();
    }
    return area;
}

// Shows the icon; false, said on the error output, when it never shows in
// the notification area.
bool iconShows(CorvaneTrayIcon &tray)
{
    tray.showTrayIcon();
    if (QTest::qWaitFor([] { return shownTopLevel("QSystemTrayIconSys"); }, waits::kSucceedsMs))
        return true;
    std::fprintf(stderr, "the icon never showed in the notification area\n");
    return false;
}

// The helper's job by default: shows the tray icon with notifications on,
// sends one balloon through it, and prints each text of the balloon Qt shows
// on a line of its own. Exit code 0 once the balloon showed.
int showBalloon()
{
    OrlendConfig::instance();
    SettingMg::instance()->setShowNotifications(true);
    CorvaneTrayIcon tray;
    if (!iconShows(tray))
        return 4;
    constexpr int timeoutMs = waits::kSucceedsMs;
    tray.showMessage(balloonTitle, balloonText, QSystemTrayIcon::Warning, timeoutMs);
    QWidget *balloon = nullptr;
    if (!QTest::qWaitFor([&] { return (balloon = shownTopLevel("QBalloonTip")); }, timeoutMs)) {
        std::fprintf(stderr, "no balloon showed\n");
        return 5;
    }
    if (!QTest::qWaitForWindowExposed(balloon, timeoutMs)) {
        std::fprintf(stderr, "the balloon was never drawn\n");
        return 6;
    }
    for (const QLabel *label : balloon->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            std::printf("%s\n", label->text().toUtf8().constData());
    }
    const QString screenshot = qEnvironmentVariable(balloonScreenshotVariable);
    if (!screenshot.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(screenshot);
    return 0;
}

// The bound of the end in the helper process that quits.
const int quitBoundMs = 2000;

// Stands in for a desktop's tray that never answers the icon's removal.
class HoldsAtHiding : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched->inherits("QSystemTrayIconSys")) {
            for (;;)
                ::pause();
        }
        return false;
    }
};

// The helper's "quit" job: shows the tray icon and quits through its item,
// with the end's bound as the client has it, saying so on a line; the
// icon's hiding never returns.
int quitWithTheIconHeld(QApplication &app)
{
    ShutdownWatchdog::start(quitBoundMs);
    auto *tray = new CorvaneTrayIcon;
    APPProgram::instance()->setTrayIcon(tray);
    tray->setApp(APPProgram::instance());
    if (!iconShows(*tray))
        return 4;
    HoldsAtHiding holds;
    app.installEventFilter(&holds);
    QAction *quit = nullptr;
    for (QAction *each : tray->contextMenu()->actions()) {
        if (each->text() == QStringLiteral("&Quit"))
            quit = each;
    }
    if (!quit) {
        std::fprintf(stderr, "the icon has no quit item\n");
        return 5;
    }
    QTimer::singleShot(0, quit, [quit] {
        std::printf("quitting\n");
        std::fflush(stdout);
        quit->trigger();
    });
    return app.exec();
}

// The helper process, on the display that DISPLAY names, with the
// notification area held and a home of its own.
int runChild(int argc, char **argv)
{
    const XConnection area = holdNotificationArea();
    if (!area)
        return 3;
    QTemporaryDir home;
    testenv::useTemporaryHome(home);
    QApplication app(argc, argv);
    if (qgetenv(onXChildVariable) == "quit")
        return quitWithTheIconHeld(app);
    return showBalloon();
}

} // namespace

class TestTrayIcon : public QObject
{
    Q_OBJECT

    static QAction *action(CorvaneTrayIcon &tray, const QString &text)
    {
        for (QAction *each : tray.contextMenu()->actions()) {
            if (each->text() == text)
                return each;
        }
        qFatal("no action %s", qPrintable(text));
    }

    struct Outcome
    {
        int loginPages = 0;
        QStringList opened; // asked of the desktop
        bool operator==(const Outcome &other) const
        {
            return loginPages == other.loginPages && opened == other.opened;
        }
    };

    // Triggers the item; every login page it shows is closed at once, after
    // whenShown has looked around.
    static Outcome trigger(CorvaneTrayIcon &tray, const QString &item, std::function<void()> whenShown = {})
    {
        Outcome outcome;
        platform::takeShellOpened();
        ModalAnswerer closesLoginPages([&](QDialog &dialog) {
            if (!qobject_cast<LoginPage *>(&dialog))
                return;
            ++outcome.loginPages;
            if (whenShown)
                whenShown();
            dialog.reject();
        });
        action(tray, item)->trigger();
        outcome.opened = platform::takeShellOpened();
        return outcome;
    }

    // Starts the helper process that job names on display.
    static void startOnX(QProcess *child, const testenv::XvfbDisplay &display, const QString &job)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No notification server to hand the balloon to, nor a tray on the bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        environment.insert(QLatin1String(onXChildVariable), job);
        child->setProcessEnvironment(environment);
        child->start(QCoreApplication::applicationFilePath(), QStringList());
    }

    static QString driveShellPath()
    {
        return QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}");
    }

private slots:
    void initTestCase()
    {
        OrlendConfig::instance();
        QVERIFY(configMsg::instance()->initDirsAndDb());
        SettingMg::instance()->init();
    }

    void init() { configMsg::instance()->clearAccounts(); }

    void menuHoldsTheItemsInOrder()
    {
        CorvaneTrayIcon tray;
        QStringList texts;
        for (QAction *each : tray.contextMenu()->actions())
            texts << (each->isSeparator() ? QStringLiteral("-") : each->text());
        QCOMPARE(texts, (QStringList{"Login", "Logout", "-", "Open VekDrive", "Open Log Folder", "-", "Setting",
                                     "&About", "-", "&Quit"}));
        QVERIFY(qobject_cast<VekMenu *>(tray.contextMenu()));
        QVERIFY(!tray.icon().isNull());
        QVERIFY(!tray.isVisible());
    }

    void menuOffersLoginOrLogout_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("logged out") << false;
        QTest::newRow("logged in") << true;
    }
    void menuOffersLoginOrLogout()
    {
        QFETCH(bool, loggedIn);
        if (loggedIn) {
            Account account(QUrl("https://a.example"), "token", 7, "ann", "Ann", "rw", 0);
            QVERIFY(configMsg::instance()->saveAccount(account));
        }
        CorvaneTrayIcon tray;
        tray.contextMenu()->popup(QPoint(10, 10)); // the menu decides as it opens
        QCOMPARE(action(tray, "Login")->isVisible(), !loggedIn);
        QCOMPARE(action(tray, "Logout")->isVisible(), loggedIn);
        QVERIFY(action(tray, "Open VekDrive")->isVisible());
        tray.contextMenu()->hide();
    }

    void controllerActionsNeedTheController_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("loginPages");
        QTest::addColumn<int>("drivesOpened");
        QTest::newRow("Login") << "Login" << 1 << 0;
        QTest::newRow("Logout") << "Logout" << 1 << 0;
        QTest::newRow("Open VekDrive") << "Open VekDrive" << 0 << 1;
    }
    void controllerActionsNeedTheController()
    {
        QFETCH(QString, item);
        QFETCH(int, loginPages);
        QFETCH(int, drivesOpened);
        CorvaneTrayIcon tray;
        QCOMPARE(trigger(tray, item), Outcome());
        tray.setApp(APPProgram::instance());
        const Outcome outcome = trigger(tray, item);
        QCOMPARE(outcome.loginPages, loginPages);
        QCOMPARE(outcome.opened, drivesOpened ? QStringList{driveShellPath()} : QStringList());
    }

    // Logout forgets every saved account, tells the shell, offers the login
    // at once, and stays logged out when that is closed.
    void logoutForgetsTheAccountsThenOffersTheLogin()
    {
        Account account(QUrl("https://a.example"), "token", 7, "ann", "Ann", "rw", 0);
        QVERIFY(configMsg::instance()->saveAccount(account));
        takeShellChanges();
        CorvaneTrayIcon tray;
        APPProgram::instance()->setTrayIcon(&tray);
        tray.setApp(APPProgram::instance());
        bool accountsGoneWhenShown = false;
        const Outcome outcome = trigger(tray, "Logout", [&] {
            accountsGoneWhenShown = configMsg::instance()->accounts().isEmpty();
        });
        APPProgram::instance()->setTrayIcon(nullptr);
        QCOMPARE(outcome.loginPages, 1);
        QVERIFY(accountsGoneWhenShown);
        QVERIFY(!configMsg::instance()->currentAccount().isValid());
        QCOMPARE(tray.toolTip(), appTitle());
        const QList<ShellChange> changes = takeShellChanges();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().event, long(ShellChangeAssocChanged));
        tray.contextMenu()->popup(QPoint(10, 10));
        QVERIFY(action(tray, "Login")->isVisible());
        tray.contextMenu()->hide();
    }

    void doubleClickAloneOpensTheDrive()
    {
        CorvaneTrayIcon tray;
        tray.setApp(APPProgram::instance());
        platform::takeShellOpened();
        for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Context})
            emit tray.activated(reason);
        QVERIFY(platform::takeShellOpened().isEmpty());
        emit tray.activated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(platform::takeShellOpened(), QStringList{driveShellPath()});
    }

    void settingRunsTheSettingsDialogOnItsFirstPage()
    {
        CorvaneTrayIcon tray;
        bool basicShown = false;
        QTimer::singleShot(0, this, [&] {
            auto *settings = qobject_cast<SettingDialog *>(QApplication::activeModalWidget());
            QVERIFY(settings);
            basicShown = namedChild<QWidget>(*settings, "autoRunBox")->isVisible();
            QTest::mouseClick(namedChild<QWidget>(*settings, "closeDialogButton"), Qt::LeftButton);
        });
        action(tray, "Setting")->trigger();
        QVERIFY(basicShown);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void logFolderOpensOnTheDesktop()
    {
        DesktopUrls desktop({"file"});
        CorvaneTrayIcon tray;
        action(tray, "Open Log Folder")->trigger();
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(configMsg::instance()->logsDir())});
    }

    void aboutRunsModally()
    {
        CorvaneTrayIcon tray;
        QString shown;
        QTimer::singleShot(0, this, [&] {
            auto *about = qobject_cast<AboutDialog *>(QApplication::activeModalWidget());
            QVERIFY(about);
            shown = about->windowTitle();
            QTest::mouseClick(namedChild<QWidget>(*about, "okButton"), Qt::LeftButton);
        });
        action(tray, "&About")->trigger();
        QCOMPARE(shown, QStringLiteral("About"));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void balloonsFollowTheNotificationSetting_data()
    {
        QTest::addColumn<bool>("notifications");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void balloonsFollowTheNotificationSetting()
    {
        QFETCH(bool, notifications);
        CorvaneTrayIcon tray;
        QList<Balloon> balloons;
        tray.setBalloonSink(recordInto(balloons));
        SettingMg::instance()->setShowNotifications(notifications);
        QCOMPARE(tray.showMessage("Transmit a message", "a.txt download started.", QSystemTrayIcon::Warning, 5000),
                 notifications);
        // Read at every message: a change counts at once.
        SettingMg::instance()->setShowNotifications(!notifications);
        QCOMPARE(tray.showMessage("Transmit a message", "a.txt download paused."), !notifications);

        const Balloon shown = notifications
                                  ? Balloon{"Transmit a message", "a.txt download started.", QSystemTrayIcon::Warning, 5000}
                                  : Balloon{"Transmit a message", "a.txt download paused.", QSystemTrayIcon::Information,
                                            10000};
        QCOMPARE(balloons, QList<Balloon>{shown});
    }

    // A notification server reads the balloon's body as markup: a name from
    // the server must show as it is, never as a link or an image.
    void transferMessagesShowFileNamesAsText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("link") << "<a href=\"https:evil.example\">x.txt";
        QTest::newRow("image") << "<img src=\"file:secret.png\">.png";
        QTest::newRow("entity") << "R&D &lt;b&gt; \"plan\" 'v2'.txt";
        QTest::newRow("plain") << "report.pdf";
    }
    void transferMessagesShowFileNamesAsText()
    {
        QFETCH(QString, name);
        CorvaneTrayIcon tray;
        QList<Balloon> balloons;
        tray.setBalloonSink(recordInto(balloons));
        APPProgram::instance()->setTrayIcon(&tray);
        SettingMg::instance()->setShowNotifications(true);
        DownLoadTask task;
        task.init("lib-1", "/docs/" + name, "/tmp/unused");
        task.setState(DOWNLOADING);
        APPProgram::instance()->setTrayIcon(nullptr);

        QCOMPARE(balloons.size(), 1);
        QCOMPARE(balloons.first().title, QStringLiteral("Transmit a message"));
        QTextDocument shown;
        shown.setHtml(balloons.first().message);
        QCOMPARE(shown.toPlainText(), name + " download started.");
        QVERIFY(!balloons.first().message.contains('<'));
    }

    // A balloon reaches Qt's tray for real: on an X display with a
    // notification area, Qt shows its own balloon beside the icon, with the
    // title and the text as they are.
    void aBalloonReachesQtsTray()
    {
        testenv::XvfbDisplay display;
        if (display.name().isEmpty())
            SKIP_UNLESS_CI("no Xvfb to show the balloon on");
        QProcess child;
        startOnX(&child, display, "1");
        QVERIFY(childprocess::waitForEnd(child, 3 * testenv::XvfbDisplay::kTimeoutMs));
        const QString problem = childprocess::endProblem(child, 0);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QStringList shown = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(shown, (QStringList{balloonTitle, balloonText}));
    }

    void quitHidesAndReleasesTheTray()
    {
        QPointer<CorvaneTrayIcon> tray = new CorvaneTrayIcon;
        APPProgram::instance()->setTrayIcon(tray);
        tray->setApp(APPProgram::instance());
        QCOMPARE(tray->toolTip(), appTitle());
        tray->show();
        action(*tray, "&Quit")->trigger();
        QVERIFY(!tray->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!tray);
    }

    // The desktop's tray never lets the icon go: the quit is bounded from
    // its first step, and the process is gone within the bound (and a margin
    // that holds on a loaded machine), saying where it was held.
    void aQuitHeldAtTheIconsHidingEndsWithinTheBound()
    {
        testenv::XvfbDisplay display;
        if (display.name().isEmpty())
            SKIP_UNLESS_CI("no Xvfb to show the icon on");
        const int marginMs = 20000;
        QProcess child;
        startOnX(&child, display, "quit");
        QVERIFY(QTest::qWaitFor([&] { return child.readAllStandardOutput().contains("quitting")
                                             || child.state() == QProcess::NotRunning; },
                                testenv::XvfbDisplay::kTimeoutMs));
        QVERIFY2(childprocess::waitForEnd(child, quitBoundMs + marginMs), "still running past the bound");
        const QString problem = childprocess::endProblem(child, 0);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString output = childprocess::errorOutput(child);
        QVERIFY2(output.contains(QStringLiteral("ending now with code 0, leaving the hiding of the tray icon")),
                 qPrintable(output));
    }

    void desktopWithoutNotificationAreaIsLogged()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        apitest::LogCapture log;
        CorvaneTrayIcon tray;
        tray.showTrayIcon();
        QCOMPARE(log.linesWith(QStringLiteral("no tray icon is shown")).size(), 1);
    }
};

TOVRIN_TEST_MAIN_WITH_CHILD(TestTrayIcon, onXChildVariable, runChild)
#include "tst_trayicon.moc"
