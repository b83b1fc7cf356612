// The built program and the account's token: where it goes (the account's
// server, never a download link's own) and when it is forgotten (a refusal
// of the account's server logs out for good, across a restart).

#include "common/driveprocessfixture.h"
#include "common/testmain.h"

using namespace driveprocessfixture;

namespace {

const QString accessDenied = QStringLiteral("{\"error_msg\": \"system access be denied.\"}");
const QString noDisplayHowToLogIn = QStringLiteral("log in once from a desktop session of this user");

// The variables that give the copies started meanwhile a display, unset
// while it lives.
class WithoutDisplay
{
public:
    WithoutDisplay()
    {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            if (qEnvironmentVariableIsSet(name))
                m_saved.append({name, qgetenv(name)});
            qunsetenv(name);
        }
    }
    ~WithoutDisplay()
    {
        for (const auto &variable : qAsConst(m_saved))
            qputenv(variable.first, variable.second);
    }

private:
    QList<QPair<const char *, QByteArray>> m_saved;
};

} // namespace

class TestTokenProcess : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    // The tokens accounts.db holds, as another process reads the file.
    static QStringList storedTokens()
    {
        return testenv::SqliteFile(configDir() + "/accounts.db").column("SELECT token FROM Accounts");
    }

private slots:
    void initTestCase() { initFixture(); }
    void cleanup()
    {
        // What the copies left in accounts.db, for the fixture to mend.
        configMsg::instance()->reloadAccounts();
        cleanupFixture();
    }

    // A download link that the server hands out on a file server of its own
    // goes there without the account's token: it carries its own. That
    // server's refusal fails the download alone; the account stays logged in.
    void aLinkOnAnotherServerGetsNoTokenAndItsRefusalLogsNobodyOut_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("served") << 200 << QString();
        QTest::newRow("401") << 401 << QStringLiteral("{\"detail\": \"Invalid token\"}");
        QTest::newRow("403, access denied") << 403 << accessDenied;
        QTest::newRow("499") << 499 << QStringLiteral("{}");
    }
    void aLinkOnAnotherServerGetsNoTokenAndItsRefusalLogsNobodyOut()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        FakeServer files(serverOptions());
        QVERIFY(files.start() != 0);
        // A file of its own for each row: the cache keeps what a row fetched.
        const QString name = QStringLiteral("/links/%1.txt").arg(status);
        server->model().writeFile(kLib, name, "server x", T);
        const QString linkPath = QStringLiteral("/files/f1") + name;
        const QByteArray linked = "linked x"; // the size the server lists
        if (status == 200)
            files.addFault(FaultRule::serveContent(linkPath, linked));
        else
            files.addFault(FaultRule::answer(linkPath, status, body.toUtf8()));
        const QString link = files.url().toString() + linkPath;
        server->addFault(FaultRule::answer("/api2/repos/" + kLib + "/file/", 200, "\"" + link.toUtf8() + "\""));
        QProcess *driver = startDriver();
        startServing(driver);

        if (status == 200) {
            QCOMPARE(readWhole(docs(name), linked.size()), linked);
        } else {
            QCOMPARE(AppMgr::requestReadFile(QByteArray(16, '\0').data(), 16, 0, docs(name)), 0);
            // Failed as a request of its own, not handed to the account's hooks.
            const QString failed = QStringLiteral("request failed for %1/...: status code %2")
                                       .arg(files.url().toString())
                                       .arg(status);
            QVERIFY(waitFor([&] { return loggedLines(failed) > 0; }));
        }
        QCOMPARE(files.requests().size(), 1);
        QVERIFY(!files.requests().first().hasHeader("Authorization"));
        QVERIFY(!files.requests().first().hasHeader("x-share-digest"));
        // Still logged in, the token still stored: the drive lists on.
        int code = 0;
        QCOMPARE(entryNames(AppMgr::requestAllRepoFiles(kLib, "/r", &code)), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(int(AppMgr::requestAllRepo(0).size()), 1);
        QVERIFY(!storedTokens().value(0).isEmpty());
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // The account's server refuses the token: the logout forgets the stored
    // token too, so the next start asks for a login (here, with no display,
    // says how to log in) instead of offering the dead token again.
    void aRefusedTokenIsForgottenAcrossARestart()
    {
        QProcess *driver = startDriver();
        startServing(driver);
        QVERIFY(!storedTokens().value(0).isEmpty());
        server->addFault(FaultRule::answer("/api2/repos/", 401, QByteArray(), FaultRule::Match::Prefix));
        int code = 0;
        AppMgr::requestAllRepoFiles(kLib, "/r", &code);
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).empty(); }));
        QCOMPARE(storedTokens(), QStringList{QString()});
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);

        const WithoutDisplay noDisplay;
        QProcess *restarted = startDriver();
        QVERIFY(ended(restarted));
        expectCleanExit(restarted, 1);
        QVERIFY(errorOutput(*restarted).contains(noDisplayHowToLogIn));
    }
};

TOVRIN_TEST_MAIN(TestTokenProcess)
#include "tst_tokenprocess.moc"
