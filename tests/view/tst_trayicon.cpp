// The tray icon's menu and actions, called directly: the offscreen platform
// has no notification area.

#include "appprogram.h"
#include "common/apitestsupport.h"
#include "common/desktop-urls.h"
#include "common/named-child.h"
#include "common/testmain.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "view/about-dialog.h"
#include "view/baseuiwidget/vekmenu.h"
#include "view/settingdialog.h"
#include "view/tray-icon.h"

#include <QPointer>
#include <QSignalSpy>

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
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("Login") << "Login" << QByteArray(SIGNAL(loginRequested()));
        QTest::newRow("Logout") << "Logout" << QByteArray(SIGNAL(logoutRequested()));
        QTest::newRow("Open VekDrive") << "Open VekDrive" << QByteArray(SIGNAL(openDriveRequested()));
    }
    void controllerActionsNeedTheController()
    {
        QFETCH(QString, item);
        QFETCH(QByteArray, request);
        CorvaneTrayIcon tray;
        QSignalSpy asked(&tray, request.constData());
        action(tray, item)->trigger();
        QCOMPARE(asked.size(), 0);
        tray.setApp(APPProgram::instance());
        action(tray, item)->trigger();
        QCOMPARE(asked.size(), 1);
    }

    void doubleClickAloneOpensTheDrive()
    {
        CorvaneTrayIcon tray;
        tray.setApp(APPProgram::instance());
        QSignalSpy opens(&tray, &CorvaneTrayIcon::openDriveRequested);
        for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Context})
            emit tray.activated(reason);
        QCOMPARE(opens.size(), 0);
        emit tray.activated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(opens.size(), 1);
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
        SettingMg::instance()->setShowNotifications(notifications);
        QCOMPARE(tray.showMessage("Transmit a message", "a.txt download started.", QSystemTrayIcon::Information,
                                  10000),
                 notifications);
        // Read at every message: a change counts at once.
        SettingMg::instance()->setShowNotifications(!notifications);
        QCOMPARE(tray.showMessage("Transmit a message", "a.txt download paused."), !notifications);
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

    void desktopWithoutNotificationAreaIsLogged()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        apitest::LogCapture log;
        CorvaneTrayIcon tray;
        tray.showTrayIcon();
        QCOMPARE(log.linesWith(QStringLiteral("no tray icon is shown")).size(), 1);
    }
};

TOVRIN_TEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
