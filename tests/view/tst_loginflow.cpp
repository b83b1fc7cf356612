// What the login page does with the server, against the fake server over HTTP
// and HTTPS: a login that saves its account, the error table, the phone code
// and the captcha, network failures, and replies that come too late.

#include "api/api-client.h"
#include "api/requests/image-code-request.h"
#include "certs-mgr.h"
#include "common/apitestsupport.h"
#include "common/desktop-urls.h"
#include "common/named-child.h"
#include "common/sharedport.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/baseuiwidget/vekwebimage.h"
#include "view/loginpage.h"
#include "view/ssl-confirm-dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>

#include <memory>

namespace {

// Paths the fake server records requests under and matches fault rules against.
const QString authPath = QStringLiteral("/api2/auth-token/");
const QString phoneCodePath = QStringLiteral("/api2/auth/phone/code/");
const QString captchaPath = QStringLiteral("/api2/captcha-refresh/");

QString message(const LoginPage &page)
{
    return namedChild<QLabel>(page, "messageLabel")->text();
}

// setText fills the field without emitting textEdited.
void type(LoginPage &page, const char *field, const QString &text)
{
    namedChild<QLineEdit>(page, field)->setText(text);
}

void click(LoginPage &page, const char *button)
{
    QTest::mouseClick(namedChild(page, button), Qt::LeftButton);
}

// Idle means the server box and password field are enabled and the login button is out of state 3,
// the state the send button shows while its request is running.
bool inputsEnabled(const LoginPage &page)
{
    return namedChild(page, "serverBox")->isEnabled() && namedChild(page, "passwordEdit")->isEnabled()
           && namedChild<C_TextButton>(page, "loginButton")->state() != 3;
}

// True when the captcha image shows the local fallback picture.
bool showsFallback(const LoginPage &page)
{
    // The fallback is scaled to 56x24, ignoring aspect, with smooth filtering; QImage equality
    // then needs every pixel of the shown picture to match.
    const QPixmap fallback = QPixmap(QStringLiteral(":/image/error_code.png"))
                                 .scaled(56, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return namedChild<vek_WebImage>(page, "captchaImage")->pixmap(Qt::ReturnByValue).toImage() == fallback.toImage();
}

// True for the fallback too, so the captcha checks pair it with !showsFallback.
bool showsImage(const LoginPage &page)
{
    return !namedChild<vek_WebImage>(page, "captchaImage")->pixmap(Qt::ReturnByValue).isNull();
}

} // namespace

// Two fake servers, one plain and one TLS, stay up for all tests; init clears their faults,
// recorded requests and challenge, so each test starts from an unchallenged login.
class TestLoginFlow : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> httpServer;
    std::unique_ptr<FakeServer> httpsServer;
    // Catches the http and https URLs the page opens in a browser into its opened list.
    std::unique_ptr<DesktopUrls> browser;

    FakeServer &server(bool https) { return https ? *httpsServer : *httpServer; }

    static void schemeRows()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    // A shown page with the server and the fake server's account typed in.
    std::unique_ptr<LoginPage> openPage(const QUrl &url, const QString &password = QString())
    {
        // The active window lets key clicks and focus checks land on the page. The user name comes
        // from the HTTP server's options for either scheme; a null password types the server's
        // own, while an empty but non-null one is typed as it is.
        auto page = std::make_unique<LoginPage>();
        page->show();
        QApplication::setActiveWindow(page.get());
        namedChild<QComboBox>(*page, "serverBox")->setEditText(url.toString());
        const FakeServerOptions options = httpServer->options();
        type(*page, "accountEdit", options.userName);
        type(*page, "passwordEdit", password.isNull() ? options.password : password);
        return page;
    }

    // Logs in and waits until the reply has been handled.
    static bool logIn(LoginPage &page)
    {
        click(page, "loginButton");
        // Returns false on timeout; a success hides the page, and any answer the page handles
        // replaces "Logging...".
        return QTest::qWaitFor([&] { return page.isHidden() || message(page) != QLatin1String("Logging..."); },
                               waits::kSucceedsMs);
    }

    void setChallenge(FakeServerOptions::LoginChallenge challenge)
    {
        // Options are copied out, changed and set back on both servers, so either scheme meets the
        // same challenge.
        for (FakeServer *each : {httpServer.get(), httpsServer.get()}) {
            FakeServerOptions options = each->options();
            options.loginChallenge = challenge;
            each->setOptions(options);
        }
    }

private slots:
    void initTestCase()
    {
        OrlendConfig::instance();
        apitest::useServerSecrets();
        httpServer = std::make_unique<FakeServer>(apitest::serverOptions(false));
        httpsServer = std::make_unique<FakeServer>(apitest::serverOptions(true));
        // start() is taken to return the listening port, with zero meaning failure.
        QVERIFY(httpServer->start() != 0);
        QVERIFY(httpsServer->start() != 0);
        // The directories and database come before SettingMg and the certificate store are
        // started.
        QVERIFY(configMsg::instance()->initDirsAndDb());
        SettingMg::instance()->init();
        // The application's own trust decision, with the HTTPS server's
        // certificate accepted by the user earlier.
        QCOMPARE(CertsMgr::instance()->start(), 0);
        CertsMgr::instance()->saveCertificate(httpsServer->url(), QSslCertificate(httpsServer->certificatePem()));
        // Installs handleSslErrors for the API clients, so the certificate saved above decides
        // whether the HTTPS fake server is reached.
        CorvaneApiClient::setGlobalOptions(handleSslErrors, QStringLiteral("PCDRIVER"), false);
        browser = std::make_unique<DesktopUrls>(QStringList{"http", "https"});
    }

    void cleanupTestCase() { browser.reset(); }

    void init()
    {
        for (FakeServer *each : {httpServer.get(), httpsServer.get()}) {
            each->clearFaults();
            each->clearRequests();
        }
        setChallenge(FakeServerOptions::LoginChallenge::None);
        configMsg::instance()->clearAccounts();
        configMsg::instance()->setPendingAccount(Account());
        // The pending account and localinfo.ini are cleared, so a test never sees the login state
        // of the one before.
        QFile::remove(configMsg::instance()->configDir() + QStringLiteral("/localinfo.ini"));
        browser->opened.clear();
    }

    void loginSavesAccountAndServer_data()
    {
        schemeRows();
    }
    void loginSavesAccountAndServer()
    {
        QFETCH(bool, https);
        const QUrl url = server(https).url();
        const FakeServerOptions options = server(https).options();
        apitest::LogCapture log;
        QSignalSpy saved(configMsg::instance(), &configMsg::accountsChanged);

        LoginPage page;
        bool pendingWhileWaiting = false;
        // exec() runs a modal loop, so the typing and the click are queued with singleShot(0) to
        // run inside it; the pending account is read right after the click, before the reply can
        // be handled.
        QTimer::singleShot(0, &page, [&] {
            namedChild<QComboBox>(page, "serverBox")->setEditText(url.toString());
            type(page, "accountEdit", QStringLiteral("  ") + options.userName + QStringLiteral(" "));
            type(page, "passwordEdit", options.password);
            click(page, "loginButton");
            pendingWhileWaiting = configMsg::instance()->pendingAccount().url == url;
        });
        // exec() returns 1 once the login succeeds and the page accepts.
        QCOMPARE(page.exec(), 1);
        QVERIFY(pendingWhileWaiting);

        const Account current = configMsg::instance()->currentAccount();
        QCOMPARE(current.token, options.loginToken);
        QCOMPARE(current.url, url);
        QCOMPARE(current.login_name, options.loginName);
        // accountsChanged fires exactly once, and the pending account is cleared once the current
        // one is saved.
        QCOMPARE(saved.size(), 1);
        QVERIFY(!configMsg::instance()->pendingAccount().hasServerUrl());
        QString defServer;
        // The server list read back holds only this server, which is also the default.
        QCOMPARE(configMsg::instance()->readServerList(defServer), QStringList{url.toString()});
        QCOMPARE(defServer, url.toString());

        const QList<RecordedRequest> logins = server(https).requestsTo(authPath);
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins.first().formValue("username"), options.userName); // sent trimmed
        QCOMPARE(logins.first().formValue("device_name"), LoginPage::computerName());
        QCOMPARE(logins.first().formValue("device_id"), SettingMg::instance()->driveId());
        // A first login with no challenge sends none of the code or captcha fields.
        for (const auto &field : logins.first().form)
            QVERIFY2(!QStringList({"code", "captcha_key", "captcha_text"}).contains(field.first), qPrintable(field.first));
        QVERIFY(server(https).signatureErrors().isEmpty()); // the password arrived wrapped

        // Neither the log nor the password field keeps the password after the login.
        QVERIFY(log.linesWith(options.password).isEmpty());
        QCOMPARE(namedChild<QLineEdit>(page, "passwordEdit")->text(), QString());
    }

    void errorTable_data()
    {
        QTest::addColumn<bool>("https");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("browse"); // path and query opened in the browser, after the server's origin

        // mode is the code row expected afterwards (0 none, 1 captcha, 2 phone code, as the
        // captcha and phoneCode tests show); browse stays empty when nothing should open.
        struct Row
        {
            const char *name;
            int status;
            QByteArray body;
            QString message;
            int mode;
            QString browse;
        };
        // Suffix shared by the messages that tell the user to contact the administrator.
        const QString admin = QStringLiteral(",please contact admin.");
        const QList<Row> rows = {
            {"400", 400, R"({"non_field_errors":["no"]})", "Incorrect email or password.", 0, {}},
            {"403 access denied", 403, R"({"error_msg":"system access be denied."})",
             "The current IP or time period is limited" + admin, 0, {}},
            {"403 too frequent", 403, R"({"error_msg":"Request interval is at least 60 seconds."})",
             "Too frequent request, please wait for 60 seconds", 0, {}},
            {"403 two-factor", 403, R"({"error_msg":"The current system has opened two-factor login"})",
             "Phone number is NOT configured" + admin, 0, {}},
            {"403 JSON message as plain text", 403, R"({"message":"<b>Ask the desk</b>"})", "<b>Ask the desk</b>", 0, {}},
            {"403 JSON without message", 403, R"({"detail":"x"})", "Failed to login.", 0, {}},
            {"403 other", 403, "Forbidden", "Account is locked" + admin, 0, {}},
            {"404", 404, "", "Incorrect email or password.", 0, {}},
            {"429", 429, "", "To many attempts, try later.", 0, {}},
            {"490", 490, R"({"telephone":"138****4321"})", "", 2, {}},
            {"490 unreadable", 490, "not json", "", 2, {}},
            {"491", 491, "", "Invalid verification code.", 0, {}},
            {"492", 492, "", "No phone number is associated to the account" + admin, 0, {}},
            {"493 name from reply", 493, R"({"username":"bob smith"})", "Please change your password.", 0,
             "/accounts/force/password/change/?username=bob%20smith"},
            {"493 typed name", 493, "", "Please change your password.", 0,
             "/accounts/force/password/change/?username=alice%40example.com"},
            {"494", 494, R"({"key":"k-1","image_url":"/captcha/image/k-1/"})", "", 1, {}},
            {"496", 496, R"({"username":"bob"})", "Your account is locked" + admin, 0,
             "/accounts/login/retry/failed/?username=bob"},
            {"497", 497, R"({"key":"k-2","image_url":"/captcha/image/k-2/"})", "Invalid verification code.", 1, {}},
            {"498", 498, "", "Your IP address or access time is restricted" + admin, 0, {}},
            {"500 empty", 500, "", "Internal Server Error.", 0, {}},
            {"500 body as plain text", 500, "<i>down</i> for maintenance", "<i>down</i> for maintenance", 0, {}},
            {"401", 401, "", "Failed to login.", 0, {}},
            {"495", 495, "", "Server validation failed. Check that the local system time is consistent with the server!",
             0, {}},
            {"502", 502, "", "Failed to login.", 0, {}},
        };
        // Every row runs twice, named e.g. "http 400" and "https 400".
        for (bool https : {false, true}) {
            for (const Row &row : rows) {
                QTest::addRow("%s %s", https ? "https" : "http", row.name)
                    << https << row.status << row.body << row.message << row.mode << row.browse;
            }
        }
    }
    void errorTable()
    {
        QFETCH(bool, https);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(int, mode);
        QFETCH(QString, browse);
        // The answer rule replaces the server's reply on the auth path with this status and body
        // for the test's login.
        server(https).addFault(FaultRule::answer(authPath, status, body));
        auto page = openPage(server(https).url());

        QVERIFY(logIn(*page));
        QVERIFY(page->isVisible());
        QCOMPARE(::message(*page), message);
        // Plain-text format and a red style are expected for every error, so markup from a
        // server's message or body shows literally.
        QCOMPARE(namedChild<QLabel>(*page, "messageLabel")->textFormat(), Qt::PlainText);
        QCOMPARE(namedChild(*page, "messageLabel")->styleSheet(), QStringLiteral("QLabel{color:red;}"));
        QVERIFY(inputsEnabled(*page));
        QCOMPARE(page->codeRowMode(), mode);
        // A 490 body that is not JSON still opens the phone row, with nothing after "Send to ".
        if (status == 490) {
            QCOMPARE(namedChild<QLabel>(*page, "sendToLabel")->text(),
                     QStringLiteral("Send to ") + (body.startsWith('{') ? "138****4321" : ""));
        }
        // The captcha key comes from the key field of the reply's JSON.
        if (mode == 1)
            QCOMPARE(page->captchaKey(), QString(status == 494 ? "k-1" : "k-2"));
        // The expected URL is the server's origin followed by the browse column; a 493 with no
        // name in its reply falls back to the typed account name, percent-encoded.
        QCOMPARE(browser->opened, browse.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(server(https).url().toString() + browse)});
        // A failed login leaves its server as the pending login.
        QCOMPARE(configMsg::instance()->pendingAccount().url, server(https).url());
        QVERIFY(!configMsg::instance()->currentAccount().isValid());
    }

    // A login carries no account's token, so no handler hears its 499: the
    // page fails the login and asks the login's server for the version.
    void a499AnswerToTheLoginChecksTheVersion()
    {
        const QString checkPath = QStringLiteral("/api2/check_version/");
        httpServer->addFault(FaultRule::answer(authPath, 499, "{}"));
        // Counted relative to before, since the page may have asked for the version earlier;
        // TRY_COMPARE waits because the check is sent after the failure is shown.
        const int before = httpServer->requestsTo(checkPath).size();
        auto page = openPage(httpServer->url());
        QVERIFY(logIn(*page));
        QCOMPARE(::message(*page), QStringLiteral("Failed to login."));
        TRY_COMPARE(httpServer->requestsTo(checkPath).size(), before + 1);
    }

    // The login's answers carry its token or a captcha key: one that does not
    // parse is logged by where it broke, never by what it held there.
    void unreadableAnswerLogsNoFragment()
    {
        // The body is cut inside the key's string value, so the parser fails there.
        httpServer->addFault(FaultRule::answer(authPath, 494, "{\"key\":\"k-9f3e7a1c"));
        apitest::LogCapture log;
        auto page = openPage(httpServer->url());
        QVERIFY(logIn(*page));
        // The 494 status alone still opens the captcha row.
        QCOMPARE(page->codeRowMode(), 1);
        QCOMPARE(apitest::LogCapture::linesWith("failed to parse json:error at line 1, column").size(), 1);
        // Nothing from the cut-off key may reach the log.
        QCOMPARE(apitest::LogCapture::linesWith("9f3e7a1c"), QStringList());
    }

    void phoneCode_data()
    {
        schemeRows();
    }
    void phoneCode()
    {
        QFETCH(bool, https);
        setChallenge(FakeServerOptions::LoginChallenge::PhoneCode);
        const FakeServerOptions options = server(https).options();
        apitest::LogCapture log;
        auto page = openPage(server(https).url());

        QVERIFY(logIn(*page));
        // The phone code challenge opens row mode 2 and shows the server's telephone with no error
        // text.
        QCOMPARE(page->codeRowMode(), 2);
        QCOMPARE(namedChild<QLabel>(*page, "sendToLabel")->text(), QStringLiteral("Send to ") + options.telephone);
        QCOMPARE(::message(*page), QString());

        // An empty code field logs in without a code: the server asks again.
        QVERIFY(logIn(*page));
        QVERIFY(server(https).requestsTo(authPath).last().formValue("code").isEmpty());
        QCOMPARE(page->codeRowMode(), 2);

        auto *send = namedChild<C_TextButton>(*page, "sendButton");
        click(*page, "sendButton");
        // Sending shows at once with the busy state 3; the 60s countdown text appears only after
        // the code request is answered, and focus then moves to the code field.
        QCOMPARE(send->text(), QStringLiteral("Sending"));
        QCOMPARE(send->state(), 3);
        TRY_COMPARE(send->text(), QStringLiteral("60s"));
        QVERIFY(page->isCodeCountdownRunning());
        QCOMPARE(page->focusWidget(), namedChild(*page, "phoneCodeEdit"));
        QCOMPARE(server(https).requestsTo(phoneCodePath).size(), 1);

        type(*page, "phoneCodeEdit", options.phoneCode);
        // The right code completes the login: the page hides with result 1, and the saved token is
        // the server's.
        QVERIFY(logIn(*page));
        QVERIFY(page->isHidden());
        QCOMPARE(page->result(), 1);
        QCOMPARE(server(https).requestsTo(authPath).last().formValue("code"), options.phoneCode);
        QCOMPARE(configMsg::instance()->currentAccount().token, options.loginToken);

        // Neither the password nor the code reaches the log, and every signed request checked out.
        QVERIFY(log.linesWith(options.password).isEmpty());
        QVERIFY(log.linesWith(options.phoneCode).isEmpty());
        QVERIFY(server(https).signatureErrors().isEmpty());
    }

    void phoneCodeFailures_data()
    {
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused by the server") << false << "Incorrect email or password.";
        QTest::newRow("no HTTP status") << true << "Failed to login.";
    }
    void phoneCodeFailures()
    {
        QFETCH(bool, serverDown);
        QFETCH(QString, message);
        setChallenge(FakeServerOptions::LoginChallenge::PhoneCode);
        auto page = openPage(httpServer->url());
        QVERIFY(logIn(*page));
        QCOMPARE(page->codeRowMode(), 2);

        // A cut rule ends the code request with no HTTP status; a wrong typed password makes the
        // server refuse the send instead.
        if (serverDown)
            httpServer->addFault(FaultRule::cut(phoneCodePath, 0));
        else
            type(*page, "passwordEdit", QStringLiteral("wrong"));
        click(*page, "sendButton");
        auto *send = namedChild<C_TextButton>(*page, "sendButton");
        // Either way the button returns to its Send text and state 0, with no countdown running.
        TRY_COMPARE(send->text(), QStringLiteral("Send"));
        QCOMPARE(send->state(), 0);
        QCOMPARE(::message(*page), message);
        QVERIFY(!page->isCodeCountdownRunning());
    }

    void captcha_data()
    {
        schemeRows(); // HTTPS through the certificate the user accepted
    }
    void captcha()
    {
        QFETCH(bool, https);
        setChallenge(FakeServerOptions::LoginChallenge::Captcha);
        const FakeServerOptions options = server(https).options();
        auto page = openPage(server(https).url());

        // The first login meets the captcha: no error text, a key, and an image fetched from the
        // server rather than the fallback.
        QVERIFY(logIn(*page));
        QCOMPARE(page->codeRowMode(), 1);
        QCOMPARE(::message(*page), QString());
        const QString firstKey = page->captchaKey();
        QVERIFY(!firstKey.isEmpty());
        TRY_VERIFY(showsImage(*page));
        QVERIFY(!showsFallback(*page));

        // A wrong answer brings a new key and clears the captcha field.
        type(*page, "captchaEdit", QStringLiteral("wrong"));
        QVERIFY(logIn(*page));
        QCOMPARE(::message(*page), QStringLiteral("Invalid verification code."));
        QVERIFY(page->captchaKey() != firstKey);
        QCOMPARE(namedChild<QLineEdit>(*page, "captchaEdit")->text(), QString());

        // A failure of another kind while the captcha shows spends it: a new one comes.
        const QString secondKey = page->captchaKey();
        type(*page, "captchaEdit", options.captchaAnswer);
        type(*page, "passwordEdit", QStringLiteral("wrong"));
        QVERIFY(logIn(*page));
        QCOMPARE(::message(*page), QStringLiteral("Incorrect email or password."));
        // The new captcha arrives after the failure is shown, so this waits for it.
        TRY_VERIFY(page->captchaKey() != secondKey);
        QCOMPARE(page->codeRowMode(), 1);
        const QString key = page->captchaKey();

        type(*page, "captchaEdit", options.captchaAnswer);
        type(*page, "passwordEdit", options.password);
        QVERIFY(logIn(*page));
        QCOMPARE(page->result(), 1);
        // The successful login sends the newest key together with the answer.
        QCOMPARE(server(https).requestsTo(authPath).last().formValue("captcha_key"), key);
        QCOMPARE(server(https).requestsTo(authPath).last().formValue("captcha_text"), options.captchaAnswer);
    }

    // The server turning from the captcha to a phone code: no new captcha
    // may come and take the row back from the phone code.
    void phoneCodeAskedWhileTheCaptchaShows()
    {
        setChallenge(FakeServerOptions::LoginChallenge::Captcha);
        auto page = openPage(httpServer->url());
        // The first login leaves the captcha row open; the 490 rule below overrides the challenge
        // for the next login.
        QVERIFY(logIn(*page));
        QCOMPARE(page->codeRowMode(), 1);

        httpServer->addFault(FaultRule::answer(authPath, 490, R"({"telephone":"138****4321"})"));
        QVERIFY(logIn(*page));
        QCOMPARE(page->codeRowMode(), 2);
        // No captcha image request may still be running as a child of the page.
        QVERIFY(page->findChildren<ImageCodeRequest *>().isEmpty());
        QCOMPARE(namedChild<QLabel>(*page, "sendToLabel")->text(), QStringLiteral("Send to 138****4321"));
    }

    void captchaRefresh()
    {
        setChallenge(FakeServerOptions::LoginChallenge::Captcha);
        auto page = openPage(httpsServer->url());
        QVERIFY(logIn(*page));
        const QString key = page->captchaKey();
        // A stale message lets the test see that refreshing clears it at once, before the new key
        // arrives.
        page->setMessage(QStringLiteral("old"));

        click(*page, "refreshButton");
        QCOMPARE(::message(*page), QString());
        TRY_VERIFY(page->captchaKey() != key);
        QCOMPARE(page->codeRowMode(), 1);
        TRY_VERIFY(showsImage(*page) && !showsFallback(*page));

        // A 502 on the refresh path: clicking the image also refreshes, and the failure shows a
        // network message and the fallback picture.
        httpsServer->addFault(FaultRule::answer(captchaPath, 502));
        QTest::mouseClick(namedChild(*page, "captchaImage"), Qt::LeftButton);
        TRY_COMPARE(::message(*page), QStringLiteral("Network connection failure"));
        QVERIFY(showsFallback(*page));
    }

    void captchaOfAnUntrustedServerIsRefused()
    {
        // A second HTTPS server whose certificate nobody accepted: the user refuses it.
        FakeServer stranger(apitest::serverOptions(true));
        // Its certificate is never saved, unlike the main HTTPS server's in initTestCase.
        QVERIFY(stranger.start() != 0);
        auto page = openPage(stranger.url());
        int asked = 0;
        QTimer refuser;
        // Polls every 10 ms for the modal confirmation and rejects it, counting each time it is
        // asked.
        connect(&refuser, &QTimer::timeout, this, [&] {
            if (auto *dialog = qobject_cast<SslConfirmDialog *>(QApplication::activeModalWidget())) {
                ++asked;
                dialog->reject();
            }
        });
        refuser.start(10);
        // The row is opened directly, with mode 1 and an image URL on the stranger, without any
        // login.
        page->showCodeRow(true, stranger.url().toString() + "/captcha/image/none/", QString(), 1);
        TRY_VERIFY(showsFallback(*page));
        // The question comes from the event loop, after the image has failed.
        TRY_COMPARE(asked, 1);
        // With the certificate refused, the image request never reaches the stranger.
        QVERIFY(stranger.requestsTo(QStringLiteral("/captcha/image/none/")).isEmpty());
    }

    void movedToHttps_data()
    {
        QTest::addColumn<bool>("samePort");
        QTest::newRow("on the same port") << true;
        QTest::newRow("on another port") << false;
    }
    // An address entered with http:// whose server sends it on to https://:
    // on the same host and port that is the same server, and the login goes
    // there; on another port it is another one, which never sees the form.
    void movedToHttps()
    {
        QFETCH(bool, samePort);
        SharedPort shared(httpServer->port(), httpsServer->port());
        QVERIFY(shared.port() != 0);
        const QUrl address(QStringLiteral("http://127.0.0.1:%1").arg(shared.port()));
        const QUrl secure(QStringLiteral("https://127.0.0.1:%1").arg(samePort ? shared.port() : httpsServer->port()));
        // The redirect target's certificate is saved, so following the redirect raises no dialog.
        CertsMgr::instance()->saveCertificate(secure, QSslCertificate(httpsServer->certificatePem()));
        // The moveTo rule on "/" sends the plain server's answers on to the secure address.
        httpServer->addFault(FaultRule::moveTo("/", secure.toString()));

        auto page = openPage(address);
        QVERIFY(logIn(*page));
        QCOMPARE(page->isHidden(), samePort);
        QCOMPARE(httpsServer->requestsTo(authPath).size(), samePort ? 1 : 0);
        // The plain server always records the login it redirected; only in the same-port case does
        // the login succeed, saving the typed http address with the HTTPS server's token.
        QCOMPARE(httpServer->requestsTo(authPath).size(), 1);
        const Account current = configMsg::instance()->currentAccount();
        QCOMPARE(current.url, samePort ? address : QUrl());
        QCOMPARE(current.token, samePort ? httpsServer->options().loginToken : QString());
        QVERIFY(httpsServer->signatureErrors().isEmpty());
    }

    void networkFailure()
    {
        QTcpServer closed;
        // Listening and then closing yields a local port nobody listens on, so the connection is
        // refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        auto page = openPage(url);
        QVERIFY(logIn(*page));
        QCOMPARE(::message(*page), QStringLiteral("Network failure:The remote server refused to connect"));
        QVERIFY(inputsEnabled(*page));
    }

    void lateReplyChangesNothing_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("page closed") << false;
        QTest::newRow("login replaced") << true;
    }
    void lateReplyChangesNothing()
    {
        QFETCH(bool, replaced);
        // times = 1 holds only the first login's reply; later logins are answered at once.
        FaultRule held = FaultRule::hold(authPath);
        held.times = 1;
        httpServer->addFault(held);
        QSignalSpy saved(configMsg::instance(), &configMsg::accountsChanged);
        auto page = openPage(httpServer->url());

        click(*page, "loginButton");
        // The server holds the first login's reply while the page moves on.
        TRY_COMPARE(httpServer->requestsTo(authPath).size(), 1);
        if (replaced) {
            // The second login is refused at once; the first, slower one would succeed.
            type(*page, "passwordEdit", QStringLiteral("wrong"));
            // Return in the password field starts the second login without the button.
            QTest::keyClick(namedChild(*page, "passwordEdit"), Qt::Key_Return);
            TRY_COMPARE(::message(*page), QStringLiteral("Incorrect email or password."));
        } else {
            click(*page, "cancelButton");
            QVERIFY(page->isHidden());
            QCOMPARE(page->result(), 0);
        }
        // The first reply comes now, and finds nobody.
        httpServer->releaseHeld();
        // A status other than 0 shows that the held reply was finally sent.
        TRY_VERIFY(httpServer->requestsTo(authPath).first().status != 0);
        QVERIFY(apitest::roundTrip(*httpServer));

        // The late success saves nothing: no accountsChanged, no current account, and a replaced
        // login keeps its own error.
        QCOMPARE(saved.size(), 0);
        QVERIFY(!configMsg::instance()->currentAccount().isValid());
        QCOMPARE(page->isVisible(), replaced);
        if (replaced)
            QCOMPARE(::message(*page), QStringLiteral("Incorrect email or password."));
    }
};

TOVRIN_TEST_MAIN(TestLoginFlow)
#include "tst_loginflow.moc"
