// The built program started where there is no display (a server, a
// container): nothing names a display or a Qt platform to it.

#include "common/driveprocessfixture.h"

using namespace driveprocessfixture;

namespace {

const QString noDisplayLine =
    QStringLiteral("No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the client runs without windows.");
const QString howToLogIn = QStringLiteral("log in once from a desktop session of this user");

} // namespace

class TestHeadlessProcess : public QObject, public DriveProcessFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initFixture();
        // What the copies of the program inherit.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            qunsetenv(name);
    }
    void cleanup() { cleanupFixture(); }

    void theSavedAccountsDriveIsServedWithoutWindows()
    {
        QProcess *driver = startDriver();
        startServing(driver);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
        const QString output = errorOutput(*driver);
        QCOMPARE(output.count(noDisplayLine), 1);
    }

    // No one could see the login page: the client says how to log in instead,
    // and ends without serving the drive.
    void withoutAnAccountTheClientSaysHowToLogIn_data()
    {
        QTest::addColumn<bool>("savedWithoutToken"); // else none saved
        QTest::newRow("none saved") << false;
        QTest::newRow("saved without a token") << true;
    }
    void withoutAnAccountTheClientSaysHowToLogIn()
    {
        QFETCH(bool, savedWithoutToken);
        configMsg::instance()->clearAccounts();
        if (savedWithoutToken) {
            Account loggedOut = stored;
            loggedOut.token.clear();
            QVERIFY(configMsg::instance()->saveAccount(loggedOut));
        }
        QProcess *driver = startDriver();
        QVERIFY(ended(driver));
        expectCleanExit(driver, 1);
        const QStringList lines = errorOutput(*driver).split('\n');
        QCOMPARE(lines.filter(noDisplayLine).size(), 1);
        QCOMPARE(lines.filter(howToLogIn).size(), 1);
    }
};

TOVRIN_TEST_MAIN(TestHeadlessProcess)
#include "tst_headlessprocess.moc"
