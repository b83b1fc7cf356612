// Start-up's hook set-up and the server status handlers, driven by real
// replies of the fake server through the API layer.

#include "api/requests/list-files-request.h"
#include "api/requests/list-repos-request.h"
#include "appprogram.h"
#include "common/box-answerer.h"
#include "common/dailylog.h"
#include "common/dialog-run.h"
#include "common/drivefixture.h"
#include "common/named-child.h"
#include "common/sqlitefile.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "mgr/appmgr.h"
#include "mgr/configmsg.h"
#include "mgr/defaults.h"
#include "mgr/settingmg.h"
#include "view/loginpage.h"
#include "view/set-repo-password-dialog.h"
#include "view/versiondialog.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <memory>
#include <sqlite3.h>

namespace {

const QString accessDeniedBody = QStringLiteral("{\"error_msg\": \"system access be denied.\"}");

// Folder under the home directory where the test writes log.conf and accounts.db before start-up,
// and where it later reads accounts.db and the daily log back, so the app must use the same
// folder.
QString configDir()
{
    return QDir::homePath() + QStringLiteral("/.quendel");
}

// Whether accounts.db still holds the account's token for the next start.
bool storedTokenSurvives()
{
    // Reads the token column of every Accounts row. The result is true only for exactly one row
    // with a non-empty token, so a logout that empties the token in memory but keeps it on disk
    // passes.
    const QStringList stored = testenv::SqliteFile(configDir() + "/accounts.db").column("SELECT token FROM Accounts");
    return stored.size() == 1 && !stored.first().isEmpty();
}

int logCount(const QString &text)
{
    // Counts the daily-log lines that contain the text as a substring, so a longer line holding it
    // also counts.
    return dailylog::lines(configDir()).filter(text).size();
}

// accounts.db as an earlier run left it: one account with a plain token.
void writeAccountsDb(const QUrl &server)
{
    // The Accounts table must not exist in the file yet, or the CREATE fails the comparison. The
    // server URL is stored as the account's url, so the loaded account points at the fake server
    // with the fixture token.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open((configDir() + "/accounts.db").toUtf8().constData(), &db), SQLITE_OK);
    // Both statements run in one sqlite3_exec call. The primary key is (url, user_id), so the one
    // row is keyed by the server URL and user 7.
    const QString sql =
        QStringLiteral("CREATE TABLE Accounts (url VARCHAR(24),user_id INTEGER, token VARCHAR(40), "
                       "lastVisited INTEGER,login_name VARCHAR(255), nick_name VARCHAR(255),"
                       "permission VARCHAR(255), PRIMARY KEY(url, user_id));"
                       "INSERT INTO Accounts VALUES ('%1', 7, '%2', 5, 'alice', 'Alice', 'rw');")
            .arg(server.toString(), drivefixture::kToken);
    QCOMPARE(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

// Each private slot is one test. initTestCase runs once before them all, and init runs before each
// test, so the state a test leaves behind is reset only as far as init goes.
class TestApiHandlers : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Filled by the failed-signal lambdas and read by waitForFailures and the comparisons. init
    // clears it for each test.
    QList<int> failures; // HTTP codes of the failed requests, in order

    // Sends count library-list requests at once as the current account.
    void sendListings(int count)
    {
        // All requests go out in one loop without waiting. Their replies can therefore arrive
        // close together, which the one-box-for-several-replies tests need. A request is deleted
        // only from its failed handler.
        for (int i = 0; i < count; ++i) {
            auto *request = new ListReposRequest(configMsg::instance()->currentAccount());
            connect(request, &CorvaneApiRequest::failed, this, [this, request](const ApiError &error) {
                failures << error.httpCode;
                request->deleteLater();
            });
            request->send();
        }
    }

    // The managers hold the current account, as after a start.
    static bool loginToManagers()
    {
        // Queued events of an earlier test, such as a deferred logout, are delivered now.
        // Otherwise they could land after the setAccount below and undo it.
        QCoreApplication::sendPostedEvents(); // logouts of earlier tests first
        APPProgram::instance()->setAccount(configMsg::instance()->currentAccount());
        // A non-empty repo list from the folder manager shows that the managers received the
        // account.
        return QTest::qWaitFor([] { return !FolderMgr::instance()->getAllRepo(-1).isEmpty(); }, waits::kSucceedsMs);
    }

    bool waitForFailures(int count)
    {
        // qWaitFor spins the event loop, so replies and their handlers run while it waits. The
        // check is >=, so extra failures still end the wait.
        return QTest::qWaitFor([&] { return failures.size() >= count; }, waits::kSucceedsMs);
    }

private slots:
    void initTestCase()
    {
        // The fake server accepts the fixture token and holds one encrypted library named Vault,
        // with the password that the dialog tests type.
        server = std::make_unique<FakeServer>(drivefixture::serverOptions());
        server->addToken(drivefixture::kToken);
        FakeLibrary encrypted(QStringLiteral("lib-enc"), QStringLiteral("Vault"));
        encrypted.encrypted = true;
        encrypted.password = QStringLiteral("open-sesame");
        server->model().addLibrary(encrypted);
        // A zero result from start fails the set-up before any file is written.
        QVERIFY(server->start() != 0);
        QVERIFY(QDir().mkpath(configDir()));
        // log.conf is written with ERROR and KEEP_DAYS 1 so that the first test can prove start-up
        // rewrote both values.
        QFile conf(configDir() + QStringLiteral("/log.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Log]\nLOG_LEVEL = ERROR\nKEEP_DAYS = 1\n");
        conf.close();
        // accounts.db must exist before AppMgr::init, so that start-up loads this one account.
        writeAccountsDb(server->url());

        AppMgr::instance()->init();
        // The password dialog names the library as the folder manager knows it.
        APPProgram::instance()->setAccount(configMsg::instance()->currentAccount());
        // Polls until the folder manager knows lib-enc by name. The password prompt of the first
        // dialog test depends on that name.
        TRY_VERIFY(!FolderMgr::instance()->repoById(QStringLiteral("lib-enc")).name.isEmpty());
    }

    void init()
    {
        // A logout before kept the stored token: loading takes it again.
        configMsg::instance()->reloadAccounts();
        // Every test needs a valid current account. A test that logged out relies on the stored
        // token to get it back here.
        QVERIFY(configMsg::instance()->currentAccount().isValid());
        // Clears a pending login that the access-denied "login under way" row sets, so it cannot
        // suppress boxes in later tests.
        configMsg::instance()->setPendingAccount(Account());
        server->clearFaults();
        server->clearRequests();
        failures.clear();
    }

    // Start-up replaced the ERROR and 1 written in initTestCase with DEBUG and 7.
    void initRewritesLogConfStartsFileLogAndLoadsAccounts()
    {
        const QSettings conf(configDir() + QStringLiteral("/log.conf"), QSettings::IniFormat);
        QCOMPARE(conf.value(QStringLiteral("Log/LOG_LEVEL")).toString(), QStringLiteral("DEBUG"));
        QCOMPARE(conf.value(QStringLiteral("Log/KEEP_DAYS")).toString(), QStringLiteral("7"));

        // A debug line reaches the file log exactly once, which also shows that the rewritten
        // DEBUG level is in effect.
        qDebug("a debug line for the file log");
        QCOMPARE(logCount(QStringLiteral("a debug line for the file log")), 1);

        QCOMPARE(configMsg::instance()->accounts().size(), 1);
        QCOMPARE(configMsg::instance()->currentAccount().token, drivefixture::kToken);
    }

    void initInstallsTheDeviceType()
    {
        sendListings(1);
        // Waits until the server has recorded the request, so the header check below has a request
        // to read.
        TRY_COMPARE(server->requestsTo(QStringLiteral("/api2/repos/")).size(), 1);
        QCOMPARE(server->requestsTo(QStringLiteral("/api2/repos/")).first().header("x-share-device-type"),
                 QByteArray("PCDRIVER"));
    }

    // requests is how many listings of lib-enc are sent together. accept chooses OK or Cancel in
    // the one dialog.
    void repoPasswordAsksAndSendsAgain_data()
    {
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << 1 << true;
        QTest::newRow("two requests, one answer") << 2 << true;
        QTest::newRow("cancelled") << 1 << false;
    }
    void repoPasswordAsksAndSendsAgain()
    {
        QFETCH(int, requests);
        QFETCH(bool, accept);
        // From here lib-enc is locked, so listing it is refused until its password is sent.
        server->lockLibrary(QStringLiteral("lib-enc"));
        const QString dirPath = QStringLiteral("/api2/repos/lib-enc/dir/");
        int listed = 0;
        QStringList prompts;
        // Answers the password dialog once every request waits in one.
        QTimer answerer;
        // Polls every 10 ms. It acts only once the dialog is modal and repoPasswordDialogs holds
        // one entry per request, so a single answer must serve all of them. Stopping the timer
        // first keeps it from answering twice.
        connect(&answerer, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<SetRepoPasswordDialog *>(QApplication::activeModalWidget());
            if (!dialog || repoPasswordDialogs.value(QStringLiteral("lib-enc")).size() != requests)
                return;
            answerer.stop();
            prompts << dialog->findChild<QLabel *>(QStringLiteral("promptLabel"))->text();
            if (accept) {
                dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("open-sesame"));
                QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("okButton")), Qt::LeftButton);
            } else {
                QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("cancelButton")), Qt::LeftButton);
            }
        });
        answerer.start(10);

        // For example, with 2 requests and OK, each directory listing is refused and then sent
        // again, giving 4 directory requests, 1 password request and 2 successes. With Cancel, the
        // single request fails with 468 after 1 directory request.
        for (int i = 0; i < requests; ++i) {
            auto *request = new ListFilesRequest(configMsg::instance()->currentAccount(), QStringLiteral("lib-enc"),
                                                 QStringLiteral("/"), 0);
            connect(request, &ListFilesRequest::success, this, [&listed, request] {
                ++listed;
                request->deleteLater();
            });
            connect(request, &CorvaneApiRequest::failed, this, [this, request](const ApiError &error) {
                failures << error.httpCode;
                request->deleteLater();
            });
            request->send();
        }
        // Every request has ended once its success or failure is counted.
        QVERIFY(QTest::qWaitFor([&] { return listed + failures.size() == requests; }, waits::kSucceedsMs));

        // One prompt for any number of waiting requests, naming the library as the folder manager
        // knows it.
        QCOMPARE(prompts, QStringList{QStringLiteral("Password for repository <b>Vault</b>")});
        QCOMPARE(listed, accept ? requests : 0);
        QCOMPARE(failures, accept ? QList<int>() : QList<int>{468});
        QCOMPARE(server->requestsTo(dirPath).size(), accept ? 2 * requests : 1);
        QCOMPARE(server->requestsTo(QStringLiteral("/api2/repos/lib-enc/")).size(), accept ? 1 : 0);
        // The waiting entries are removed after the answer, whether OK or Cancel.
        QVERIFY(repoPasswordDialogs.value(QStringLiteral("lib-enc")).isEmpty());
    }

    // A 468 for a library that the folder manager does not know asks for the
    // library the reply names, under its id, and the password goes there.
    void repoPasswordForALibraryTheDriveDoesNotKnow_data()
    {
        // The first row clears the manager's tree for a library the server has. The second uses a
        // library that only the server knows, and adds it on first use.
        QTest::addColumn<QString>("repoId");
        QTest::addColumn<bool>("treeCleared");
        QTest::newRow("tree cleared by an account change") << "lib-enc" << true;
        QTest::newRow("missing from the library list") << "lib-late" << false;
    }
    void repoPasswordForALibraryTheDriveDoesNotKnow()
    {
        QFETCH(QString, repoId);
        QFETCH(bool, treeCleared);
        // lib-enc already exists in the model. Only an unknown id gets a new encrypted library
        // with the same password.
        if (!server->model().library(repoId)) {
            FakeLibrary late(repoId, QStringLiteral("Late vault"));
            late.encrypted = true;
            late.password = QStringLiteral("open-sesame");
            server->model().addLibrary(late);
        }
        // An empty account empties the folder manager, so the check below holds for lib-enc too.
        if (treeCleared)
            APPProgram::instance()->setAccount(Account());
        QVERIFY(FolderMgr::instance()->repoById(repoId).id.isEmpty());
        server->lockLibrary(repoId);
        QStringList prompts;
        // Answers whichever modal dialog opens: it records the prompt, types the password and
        // presses OK.
        ModalAnswerer answerer([&prompts](QDialog &dialog) {
            prompts << namedChild<QLabel>(dialog, "promptLabel")->text();
            namedChild<QLineEdit>(dialog, "passwordEdit")->setText(QStringLiteral("open-sesame"));
            QTest::mouseClick(namedChild(dialog, "okButton"), Qt::LeftButton);
        });
        bool listed = false;
        ListFilesRequest request(configMsg::instance()->currentAccount(), repoId, QStringLiteral("/"), 0);
        connect(&request, &ListFilesRequest::success, this, [&listed] { listed = true; });
        connect(&request, &CorvaneApiRequest::failed, this,
                [this](const ApiError &error) { failures << error.httpCode; });
        request.send();
        QVERIFY(QTest::qWaitFor([&] { return listed || !failures.isEmpty(); }, waits::kSucceedsMs));

        // With no name known, the prompt shows the repo id, for example "Password for repository
        // <b>lib-late</b>".
        QCOMPARE(prompts, QStringList{"Password for repository <b>" + repoId + "</b>"});
        QVERIFY(listed);
        // The password goes to the id from the reply. An empty id would have produced the
        // double-slash path checked next.
        QCOMPARE(server->requestsTo("/api2/repos/" + repoId + "/").size(), 1);
        QVERIFY(server->requestsTo(QStringLiteral("/api2/repos//")).isEmpty());
        // Gives the managers the account back after the first row emptied them, so later tests
        // start logged in.
        if (treeCleared)
            QVERIFY(loginToManagers());
    }

    // A 468 that names no library fails as it is: no prompt could succeed.
    void repoPasswordNamingNoLibraryFailsWithoutAPrompt()
    {
        // The 468 reply carries an empty repo_id, so no library can be asked for.
        server->addFault(FaultRule::answer(QStringLiteral("/api2/repos/lib-enc/dir/"), 468, "{\"repo_id\": \"\"}"));
        // Rejects any dialog that opens. answered() staying 0 proves that none opened.
        ModalAnswerer answerer([](QDialog &dialog) { dialog.reject(); });
        ListFilesRequest request(configMsg::instance()->currentAccount(), QStringLiteral("lib-enc"),
                                 QStringLiteral("/"), 0);
        connect(&request, &CorvaneApiRequest::failed, this,
                [this](const ApiError &error) { failures << error.httpCode; });
        request.send();
        QVERIFY(waitForFailures(1));
        QCOMPARE(failures, QList<int>{468});
        QCOMPARE(answerer.answered(), 0);
        QVERIFY(server->requestsTo(QStringLiteral("/api2/repos//")).isEmpty());
    }

    void tokenInvalidShowsOneBoxForRepliesArrivingTogether_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("loginPages");
        // With OK the 401 box leads to one login page. Closing the box leads to none.
        QTest::newRow("OK opens the login") << int(BoxAnswerer::PressOk) << 1;
        QTest::newRow("closed box opens nothing") << int(BoxAnswerer::CloseWindow) << 0;
    }
    void tokenInvalidShowsOneBoxForRepliesArrivingTogether()
    {
        QFETCH(int, answer);
        QFETCH(int, loginPages);
        int loginPagesShown = 0;
        // Counts login pages and rejects each one, so a page never blocks the test.
        ModalAnswerer closesLoginPages([&loginPagesShown](QDialog &dialog) {
            if (qobject_cast<LoginPage *>(&dialog)) {
                ++loginPagesShown;
                dialog.reject();
            }
        });
        QVERIFY(loginToManagers());
        QSignalSpy logouts(configMsg::instance(), &configMsg::accountLoginOut);
        // Every library listing now gets a 401 while the current account is in use.
        server->addFault(FaultRule::answer(QStringLiteral("/api2/repos/"), 401));
        // The box waits until every reply has come in while it shows.
        BoxAnswerer answerer{BoxAnswerer::Answer(answer), [this] { return failures.size() == 3; }};

        sendListings(3);
        QVERIFY(waitForFailures(3));
        // Waits until the box has been answered and is gone. The short wait after it gives a
        // second box or page time to appear.
        TRY_VERIFY(!answerer.texts.isEmpty() && !shownBox());
        QTest::qWait(50);

        QCOMPARE(answerer.texts, QStringList{QStringLiteral("Login info invalid, please login in!")});
        QCOMPARE(failures, (QList<int>{401, 401, 401}));
        // Three 401 replies produce one logout signal.
        QCOMPARE(logouts.size(), 1);
        // The in-memory token is emptied, while the stored one stays for the next start.
        QVERIFY(configMsg::instance()->currentAccount().token.isEmpty());
        QVERIFY(storedTokenSurvives()); // the next start takes the account as logged in
        QCOMPARE(loginPagesShown, loginPages);
        // The logout reached the managers through the controller.
        QVERIFY(FolderMgr::instance()->getAllRepo(-1).isEmpty());
    }

    // One login page at a time, whatever opened it: the tray's Login, shown
    // because the 401 logged the account out, brings the 401's page forward.
    void theTrayLoginOverTheTokenInvalidPageOpensNoSecond()
    {
        QVERIFY(loginToManagers());
        int pages = 0;
        // Each login page defers to the next loop turn. There it calls the tray's Login while the
        // page is still open, then rejects the page. The QPointer guards against the page having
        // been deleted meanwhile.
        ModalAnswerer answerer([&pages](QDialog &dialog) {
            if (!qobject_cast<LoginPage *>(&dialog))
                return;
            ++pages;
            const QPointer<QDialog> page(&dialog);
            QTimer::singleShot(0, [page] {
                APPProgram::instance()->loginAndOpenDrive(); // the tray's Login
                if (page)
                    page->reject();
            });
        });
        server->addFault(FaultRule::answer(QStringLiteral("/api2/repos/"), 401));
        BoxAnswerer ok(BoxAnswerer::PressOk);
        sendListings(1);
        QVERIFY(waitForFailures(1));
        // Waits until at least one page was seen and no modal widget is left. Then pages must be
        // exactly 1.
        TRY_VERIFY(pages > 0 && !QApplication::activeModalWidget());
        QTest::qWait(50);
        QCOMPARE(ok.texts, QStringList{QStringLiteral("Login info invalid, please login in!")});
        QCOMPARE(pages, 1);
    }

    // A 401 answering a login carried no account's token: it is the login's
    // own failure, which the page shows. No box, no second page, and the
    // account logged in meanwhile stays so.
    void aTokenInvalidAnswerToTheLoginIsTheLoginsOwnFailure()
    {
        // Only the login's token request is refused. The current account's own requests are not
        // affected.
        server->addFault(FaultRule::answer(QStringLiteral("/api2/auth-token/"), 401));
        const FakeServerOptions options = server->options();
        QSignalSpy logouts(configMsg::instance(), &configMsg::accountLoginOut);
        QList<LoginPage *> pages;
        // The first login page is filled with the fixture's server, user and password, and
        // submitted. Any later page is counted and rejected, which would make the size check fail.
        ModalAnswerer answerer([&](QDialog &dialog) {
            auto *page = qobject_cast<LoginPage *>(&dialog);
            if (!page)
                return;
            pages << page;
            if (pages.size() > 1) {
                page->reject();
                return;
            }
            namedChild<QComboBox>(*page, "serverBox")->setEditText(server->url().toString());
            namedChild<QLineEdit>(*page, "accountEdit")->setText(options.userName);
            namedChild<QLineEdit>(*page, "passwordEdit")->setText(options.password);
            QTest::mouseClick(namedChild(*page, "loginButton"), Qt::LeftButton);
        });
        BoxAnswerer ok(BoxAnswerer::PressOk);
        QString shown;
        // Once the page has said why, it is closed.
        QTimer closer;
        // Polls the open login page. It closes the page once the message label shows a result
        // other than empty or "Logging...".
        connect(&closer, &QTimer::timeout, this, [&] {
            auto *page = qobject_cast<LoginPage *>(QApplication::activeModalWidget());
            if (!page)
                return;
            shown = namedChild<QLabel>(*page, "messageLabel")->text();
            if (!shown.isEmpty() && shown != QStringLiteral("Logging..."))
                page->close();
        });
        closer.start(10);
        // The checks below read shown right after this call, so they rely on the call returning
        // only once the page has closed.
        APPProgram::instance()->loginAndOpenDrive();
        QCOMPARE(shown, QStringLiteral("Failed to login."));
        QCOMPARE(ok.texts, QStringList());
        QCOMPARE(pages.size(), 1);
        QCOMPARE(logouts.size(), 0);
        QCOMPARE(configMsg::instance()->currentAccount().token, drivefixture::kToken);
    }

    // A late 401 for a request of an account that is no longer the current
    // one (its token replaced by a new login) speaks for nobody now.
    void aLateTokenInvalidOfAnEarlierLoginLogsNobodyOut()
    {
        // A held fault keeps the reply back until releaseHeld, so the 401 arrives after the
        // account has changed.
        FaultRule late = FaultRule::answer(QStringLiteral("/api2/repos/"), 401);
        late.held = true;
        server->addFault(late);
        sendListings(1);
        // The request has reached the server, so it was sent with the old account's token.
        TRY_VERIFY(!server->requestsTo(QStringLiteral("/api2/repos/")).isEmpty());
        // A different token and user id make this account the current one once saved, as the last
        // check confirms.
        Account other(server->url(), QStringLiteral("new-login-token-5c1d"), drivefixture::kUserId + 1, "bob",
                      "Bob", "rw", 0);
        QVERIFY(configMsg::instance()->saveAccount(other));
        QSignalSpy logouts(configMsg::instance(), &configMsg::accountLoginOut);
        BoxAnswerer ok(BoxAnswerer::PressOk);
        server->releaseHeld();
        QVERIFY(waitForFailures(1));
        // Leaves time for any box or logout to appear after the failure is counted.
        QTest::qWait(100);
        QCOMPARE(failures, QList<int>{401});
        QCOMPARE(ok.texts, QStringList());
        QCOMPARE(logouts.size(), 0);
        QCOMPARE(configMsg::instance()->currentAccount().token, other.token);
        // The next test starts with the account it knows.
        configMsg::instance()->clearAccounts();
        Account account = drivefixture::accountFor(server->url());
        QVERIFY(configMsg::instance()->saveAccount(account));
    }

    void verifyInvalidShowsItsBoxAndChangesNothing()
    {
        // The login that the test before queued lists the libraries first:
        // refused as well, its box could follow the one for these two.
        QVERIFY(loginToManagers());
        server->addFault(FaultRule::answer(QStringLiteral("/api2/repos/"), 495));
        // The second failure is heard before its hook runs, from a queued
        // call: the box is answered only some turns of the loop later, once
        // that hook has met it open.
        int turnsSinceBoth = 0;
        // turnsSinceBoth grows only after both failures are counted. The box is therefore answered
        // on the fourth poll after that, not the first.
        BoxAnswerer answerer(BoxAnswerer::PressOk,
                             [this, &turnsSinceBoth] { return failures.size() == 2 && ++turnsSinceBoth > 3; });
        sendListings(2);
        QVERIFY(waitForFailures(2));
        TRY_VERIFY(!answerer.texts.isEmpty() && !shownBox());
        QTest::qWait(50);
        QCOMPARE(answerer.texts,
                 QStringList{QStringLiteral(
                     "Server validation failed. Check that the local system time is consistent with the server!")});
        // A 495 leaves the account and its token as they were.
        QCOMPARE(configMsg::instance()->currentAccount().token, drivefixture::kToken);
    }

    void accessDeniedShowsItsBoxOutsideALogin_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("loginUnderWay");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("boxShown");
        QTest::addColumn<bool>("accountKept");
        // Each row gives the 403 body, whether a login is pending, the box answer, whether the box
        // appears, and whether the current account stays valid with its server URL.
        QTest::newRow("OK empties the account") << accessDeniedBody << false << int(BoxAnswerer::PressOk) << true << false;
        QTest::newRow("closed box keeps it") << accessDeniedBody << false << int(BoxAnswerer::CloseWindow) << true << true;
        QTest::newRow("login under way") << accessDeniedBody << true << int(BoxAnswerer::PressOk) << false << true;
        QTest::newRow("other 403") << QStringLiteral("{\"error_msg\": \"forbidden\"}") << false
                                   << int(BoxAnswerer::PressOk) << false << true;
    }
    void accessDeniedShowsItsBoxOutsideALogin()
    {
        QFETCH(QString, body);
        QFETCH(bool, loginUnderWay);
        QFETCH(int, answer);
        QFETCH(bool, boxShown);
        QFETCH(bool, accountKept);
        // A pending account with the server URL and an empty token marks a login as under way.
        if (loginUnderWay)
            configMsg::instance()->setPendingAccount(Account(server->url(), QString(), 0, {}, {}, {}, 0));
        // The body decides the case: only the access-denied message brings the box, as the "other
        // 403" row shows.
        server->addFault(FaultRule::answer(QStringLiteral("/api2/repos/"), 403, body.toUtf8()));
        BoxAnswerer answerer{BoxAnswerer::Answer(answer)};

        sendListings(1);
        QVERIFY(waitForFailures(1));
        QTest::qWait(50);

        QCOMPARE(failures, QList<int>{403});
        QCOMPARE(answerer.texts,
                 boxShown ? QStringList{QStringLiteral("The current IP or time period is limited,please contact admin")}
                          : QStringList());
        // Pressing OK empties the account entirely, including its server URL. Every other row
        // keeps both.
        QCOMPARE(configMsg::instance()->currentAccount().isValid(), accountKept);
        QCOMPARE(configMsg::instance()->currentAccount().hasServerUrl(), accountKept);
    }

    // The first 499 logs the account out; a second one for the same request
    // token no longer speaks for the current account: one check.
    void versionCheckLogsOutAndChecksOnceForTheAccount()
    {
        QVERIFY(loginToManagers());
        const QString checkPath = QStringLiteral("/api2/check_version/");
        FakeServerOptions options = server->options();
        // The fake server reports an update version of 4.8.0, which the dialog must show.
        options.version.status = QStringLiteral("O");
        options.version.updateVersion = QStringLiteral("4.8.0");
        server->setOptions(options);
        // With the start-up check off, any check request comes from the 499.
        SettingMg::instance()->setCheckVersionOnStart(false); // a 499 checks all the same
        QStringList shown;
        // Records the server version shown and cancels, so each dialog closes by itself.
        ModalAnswerer answerer([&shown](QDialog &dialog) {
            shown << namedChild<QLabel>(dialog, "serverVersionLabel")->text();
            QTest::mouseClick(namedChild(dialog, "cancelButton"), Qt::LeftButton);
        });
        server->addFault(FaultRule::answer(QStringLiteral("/api2/repos/"), 499));

        // Both listings carry the same token. Only the first 499 speaks for the current account.
        sendListings(2);
        QVERIFY(waitForFailures(2));
        QCOMPARE(failures, (QList<int>{499, 499}));
        QVERIFY(configMsg::instance()->currentAccount().token.isEmpty());
        QVERIFY(storedTokenSurvives());
        TRY_VERIFY(FolderMgr::instance()->getAllRepo(-1).isEmpty()); // logged out through the controller
        // The server URL survives the logout: the version check goes there.
        QCOMPARE(configMsg::instance()->currentAccount().url, server->url());
        // Exactly one check reaches the server. The wait of 200 ms below confirms that the second
        // 499 added none.
        TRY_COMPARE(server->requestsTo(checkPath).size(), 1);
        TRY_VERIFY(!shown.isEmpty() && !VersionDialog::instance()->isVisible());
        QTest::qWait(200);
        QCOMPARE(server->requestsTo(checkPath).size(), 1);
        QCOMPARE(shown, QStringList{QStringLiteral("Server_version-4.8.0")});
    }
};

TOVRIN_TEST_MAIN(TestApiHandlers)
#include "tst_apihandlers.moc"
