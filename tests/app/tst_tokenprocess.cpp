// The built program and the account's token: where it goes (the account's
// server, never a download link's or an upload host's; redirects are in
// tst_driveprocess), whose refusals log the account out (only those of
// requests that carried it), and that a logout keeps it stored for the next
// start.

#include "common/driveprocessfixture.h"
#include "common/testmain.h"

using namespace driveprocessfixture;

namespace {

const QString accessDenied = QStringLiteral("{\"error_msg\": \"system access be denied.\"}");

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

    // The account's server refuses the token (401) or the client (499): the
    // account is logged out, but only in memory. accounts.db keeps the token
    // as it was, and the next start takes the account as logged in again.
    void aLogoutKeepsTheStoredTokenAndARestartIsLoggedIn_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("499") << 499;
    }
    void aLogoutKeepsTheStoredTokenAndARestartIsLoggedIn()
    {
        QFETCH(int, status);
        QProcess *driver = startDriver();
        startServing(driver);
        const QStringList before = storedTokens();
        QCOMPARE(before.size(), 1);
        QVERIFY(!before.first().isEmpty());
        server->addFault(FaultRule::answer("/api2/repos/", status, "{}", FaultRule::Match::Prefix));
        int code = 0;
        AppMgr::requestAllRepoFiles(kLib, "/r", &code);
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).empty(); }));
        QCOMPARE(storedTokens(), before);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
        QCOMPARE(storedTokens(), before);

        server->clearFaults();
        QProcess *restarted = startDriver();
        startServing(restarted);
        QCOMPARE(entryNames(AppMgr::requestAllRepoFiles(kLib, "/r", &code)), (QStringList{"a.txt", "b.txt"}));
        QVERIFY(terminate(restarted));
        expectCleanExit(restarted, 0);
    }

    // The upload link's host never gets the account's token (the link
    // carries its own): its 401 fails the upload, and the account stays.
    void anUploadHostsRefusalLogsNobodyOut()
    {
        FakeServer uploads(serverOptions());
        QVERIFY(uploads.start() != 0);
        uploads.addFault(FaultRule::answer("/", 401, "{\"detail\": \"Invalid token\"}", FaultRule::Match::Prefix));
        const QString link = uploads.url().toString() + QStringLiteral("/upload-api/f00d");
        server->addFault(
            FaultRule::answer("/api2/repos/" + kLib + "/update-link/", 200, "\"" + link.toUtf8() + "\""));
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(readWhole(docs("/r/a.txt"), 8), QByteArray("server a"));
        QVERIFY(writeThroughDrive(docs("/r/a.txt"), "edited a"));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs("/r/a.txt")), QByteArray("s_ok"));

        QVERIFY(waitFor([&] { return !uploads.requests().isEmpty() && uploads.requests().first().status == 401; }));
        QVERIFY(!uploads.requests().first().hasHeader("Authorization"));
        QVERIFY(waitFor([&] { return pathStatus(docs("/r/a.txt")) != STATUS_UPLOADING; }));
        int code = 0;
        QCOMPARE(entryNames(AppMgr::requestAllRepoFiles(kLib, "/r", &code)), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(int(AppMgr::requestAllRepo(0).size()), 1);
        QVERIFY(!storedTokens().value(0).isEmpty());
        QCOMPARE(serverContent("/r/a.txt"), QStringLiteral("server a"));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }
};

TOVRIN_TEST_MAIN(TestTokenProcess)
#include "tst_tokenprocess.moc"
