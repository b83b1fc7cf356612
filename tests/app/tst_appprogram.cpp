#include "appprogram.h"
#include "common/testmain.h"
#include "mgr/vekconfig.h"

#include <QEventLoop>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

class TestAppProgram : public QObject
{
    Q_OBJECT

    static int runMainLoopThen(std::function<void()> action)
    {
        QTimer::singleShot(0, action);
        return QCoreApplication::exec();
    }

private slots:
    void instanceIsOneObjectWithoutParent()
    {
        QVERIFY(APPProgram::instance());
        QCOMPARE(APPProgram::instance(), APPProgram::instance());
        QVERIFY(!APPProgram::instance()->parent());
    }

    // Before the main loop runs an exit request changes nothing: later nested
    // loops (modal dialogs) still run normally.
    void exitBeforeLoopHasNoEffect()
    {
        APPProgram::instance()->exitApp(0, QString(), QStringList());
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&loop] { loop.exit(5); });
        QCOMPARE(loop.exec(), 5);
    }

    void exitEndsLoopWithCode()
    {
        const int code = runMainLoopThen([] { APPProgram::instance()->exitApp(3, QString(), QStringList()); });
        QCOMPARE(code, 3);
    }

    void exitHidesAndReleasesTray()
    {
        auto *tray = new QSystemTrayIcon;
        QPointer<QSystemTrayIcon> watch(tray);
        APPProgram::instance()->setTrayIcon(tray);
        QCOMPARE(tray->toolTip(), appTitle());
        tray->show();
        bool hiddenBeforeExit = false;
        const int code = runMainLoopThen([&] {
            APPProgram::instance()->exitApp(0, QString(), QStringList());
            hiddenBeforeExit = watch && !watch->isVisible();
        });
        QCOMPARE(code, 0);
        QVERIFY(hiddenBeforeExit);
        QVERIFY(!watch); // deleted when the loop ended
        APPProgram::instance()->setTrayToolTip("ignored without a tray");
    }

    void exitWithProgramStartsItDetached()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath("started with args");
        const int code = runMainLoopThen([&] {
            APPProgram::instance()->exitApp(1001, "/bin/sh",
                                            {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", "update:https://x/y z", marker});
        });
        QCOMPARE(code, 1001);
        QTRY_VERIFY(QFile::exists(marker) && QFileInfo(marker).size() > 0);
        QFile file(marker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("update:https://x/y z"));
    }

    void failedStartStillExits()
    {
        const int code = runMainLoopThen([] {
            APPProgram::instance()->exitApp(1001, "/nonexistent/program", {"a"});
        });
        QCOMPARE(code, 1001);
    }
};

TOVRIN_TEST_MAIN(TestAppProgram)
#include "tst_appprogram.moc"
