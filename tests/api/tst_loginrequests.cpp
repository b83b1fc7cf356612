// Log-in, phone code and captcha requests against the fake server.

#include "api/reply-timeout.h"
#include "api/requests/image-code-request.h"
#include "api/requests/login-request.h"
#include "api/requests/phone-code-request.h"
#include "common/apitestsupport.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "fakeserver.h"
#include "utils/utils.h"

#include <QSignalSpy>
#include <QSysInfo>
#include <QtTest>

#include <memory>

// Registering the enum lets it serve as a QTest data column read with QFETCH.
Q_DECLARE_METATYPE(FakeServerOptions::LoginChallenge)

namespace {

// A fixed device id and name let logsIn compare the device_id and device_name form fields exactly.
const QString DeviceId = QStringLiteral("0d3c5a7e9b1f4c2a8e6d4b2a0c9e7f5d");
const QString DeviceName = QStringLiteral("Office PC");

// What one request reported: "success" with its values, or "failed:<kind>:<code>".
struct Result
{
    // Stays empty until a signal handler fills it; waitFor stops waiting once it is non-empty.
    QString outcome;
    Account account;
    QStringList values;
};

// Only the failure signal is connected here; each caller connects its own success handler. The
// code is the HTTP status for Http errors and the network error number otherwise. The lambda holds
// result by reference, so result must outlive the request.
template <typename Request>
void watch(Request *request, Result &result)
{
    QObject::connect(request, &CorvaneApiRequest::failed, [&result](const ApiError &error) {
        result.outcome = QStringLiteral("failed:%1:%2")
                             .arg(error.kind)
                             .arg(error.kind == ApiError::Http ? error.httpCode : int(error.networkError));
    });
}

// If no signal arrives within waits::kSucceedsMs, the outcome becomes "nothing" so the comparison
// fails with readable text. The Result is returned as a copy.
Result waitFor(Result &result)
{
    if (!QTest::qWaitFor([&result] { return !result.outcome.isEmpty(); }, waits::kSucceedsMs))
        result.outcome = QStringLiteral("nothing");
    return result;
}

} // namespace

// One plain and one TLS fake server are started once. init restores both before each test.
class TestLoginRequests : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    std::unique_ptr<FakeServer> tls;

    // The request lives on this stack frame, so its body is read into the optional out-parameter
    // before it is destroyed. Empty code and captcha arguments mean a plain login.
    Result login(FakeServer &s, const QString &user, const QString &password,
                 const QString &code = QString(), const QString &captchaKey = QString(),
                 const QString &captchaText = QString(), QByteArray *body = nullptr)
    {
        Result result;
        LoginRequest request(s.url(), user, password, DeviceName, DeviceId, code, captchaKey,
                             captchaText);
        watch(&request, result);
        connect(&request, &LoginRequest::success, [&result](Account &account) {
            result.outcome = "success";
            result.account = account;
        });
        request.send();
        waitFor(result);
        if (body)
            *body = request.readBody();
        return result;
    }

    // On success, values holds the captcha key at index 0 and the image URL at index 1.
    Result imageCode(FakeServer &s)
    {
        Result result;
        ImageCodeRequest request(s.url());
        watch(&request, result);
        connect(&request, &ImageCodeRequest::success, [&result](QString key, QString url) {
            result.outcome = "success";
            result.values = QStringList{key, url};
        });
        request.send();
        return waitFor(result);
    }

    Result phoneCode(FakeServer &s, const QString &user, const QString &password)
    {
        Result result;
        PhoneCodeRequest request(s.url(), user, password);
        watch(&request, result);
        connect(&request, &PhoneCodeRequest::success, [&result] { result.outcome = "success"; });
        request.send();
        return waitFor(result);
    }

    // Returns the form field names in the order they were sent, so tests check order as well as
    // presence.
    static QStringList formNames(const RecordedRequest &r)
    {
        QStringList names;
        for (const auto &pair : r.form)
            names << pair.first;
        return names;
    }

private slots:
    // The TLS server is made trusted by the client, and all five global request handlers are set
    // to null before any request runs.
    void initTestCase()
    {
        apitest::useServerSecrets();
        server = std::make_unique<FakeServer>(apitest::serverOptions());
        tls = std::make_unique<FakeServer>(apitest::serverOptions(true));
        QVERIFY(server->start());
        QVERIFY(tls->start());
        apitest::trustServer(*tls);
        CorvaneApiRequest::setGlobalHandlers(nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // Each test starts with default options, no fault rules, no held replies, an empty request log
    // and no signature errors. The time scale is reset because a test may change how long timeouts
    // run.
    void init()
    {
        for (FakeServer *s : {server.get(), tls.get()}) {
            s->setOptions(apitest::serverOptions(s == tls.get()));
            s->clearFaults();
            s->releaseHeld();
            s->clearRequests();
            s->clearSignatureErrors();
        }
        ReplyTimeout::setTimeScale(1.0);
    }

    // The third row's "&", "+" and "=" must be percent-encoded in the form body, or they would
    // split or change fields.
    void logsIn_data()
    {
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("user");
        QTest::newRow("http") << false << "alice@example.com";
        QTest::newRow("https") << true << "alice@example.com";
        QTest::newRow("name with & + =") << false << "a&b+c=d@example.com";
    }

    // The chosen server is told to expect this user. The account fields are then compared with the
    // server's configured values, while url, lastVisited and secret_level keep their empty, 0 and
    // -1 values.
    void logsIn()
    {
        QFETCH(bool, https);
        QFETCH(QString, user);
        FakeServer &s = https ? *tls : *server;
        FakeServerOptions options = s.options();
        options.userName = user;
        s.setOptions(options);

        const Result result = login(s, user, options.password);
        QCOMPARE(result.outcome, QStringLiteral("success"));
        QCOMPARE(result.account.token, options.loginToken);
        QCOMPARE(result.account.user_id, options.userId);
        QCOMPARE(result.account.login_name, options.loginName);
        QCOMPARE(result.account.nick_name, options.nickName);
        QCOMPARE(result.account.permission, options.permission);
        QVERIFY(result.account.url.isEmpty());
        QCOMPARE(result.account.lastVisited, qint64(0));
        QCOMPARE(result.account.moreInfo.secret_level, -1);

        // The wrapped password was opened by the server, and the signing used the default secret.
        QCOMPARE(s.signatureErrors(), QStringList());
        // value(0) yields an empty request when none was recorded, so a missing request fails the
        // comparisons instead of crashing.
        const RecordedRequest r = s.requestsTo("/api2/auth-token/").value(0);
        QCOMPARE(r.tls, https);
        QCOMPARE(r.token, apitest::authSecret);
        QCOMPARE(formNames(r), (QStringList{"username", "password", "platform", "device_id",
                                            "device_name", "client_version", "platform_version"}));
        QCOMPARE(r.formValue("username"), user);
        // The username comes first and encoded. The plain password appears nowhere in the body,
        // and the password field differs from it.
        QVERIFY(r.body.startsWith("username=" + percentEncode(user) + "&password="));
        QVERIFY(!r.body.contains(options.password.toUtf8()));
        QVERIFY(r.formValue("password") != options.password);
        QCOMPARE(r.formValue("platform"), QStringLiteral("windows"));
        QCOMPARE(r.formValue("device_id"), DeviceId);
        QCOMPARE(r.formValue("device_name"), DeviceName);
        QCOMPARE(r.formValue("client_version"), QStringLiteral("4.7.8.201130"));
        // The platform version is the product type and version joined with no separator.
        QCOMPARE(r.formValue("platform_version"), QSysInfo::productType() + QSysInfo::productVersion());
    }

    // The first login is refused with the challenge's status. The fields are those expected first
    // in the second login, ahead of the usual device and version fields.
    void logsInThroughAChallenge_data()
    {
        QTest::addColumn<FakeServerOptions::LoginChallenge>("challenge");
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("phone code") << FakeServerOptions::LoginChallenge::PhoneCode << 490
                                    << QStringList{"username", "password", "code"};
        QTest::newRow("captcha") << FakeServerOptions::LoginChallenge::Captcha << 494
                                 << QStringList{"username", "password", "captcha_key", "captcha_text"};
    }

    // The flow is: login refused, then a phone code or captcha fetch, then a second login carrying
    // the code or the captcha key and answer. For the phone code the last form has 3 + 5 = 8
    // names: username, password, code, then the five platform, device and version fields seen in
    // logsIn.
    void logsInThroughAChallenge()
    {
        QFETCH(FakeServerOptions::LoginChallenge, challenge);
        QFETCH(int, firstStatus);
        QFETCH(QStringList, fields);
        FakeServerOptions options = server->options();
        options.loginChallenge = challenge;
        server->setOptions(options);

        QCOMPARE(login(*server, options.userName, options.password).outcome,
                 QStringLiteral("failed:2:%1").arg(firstStatus));
        Result second;
        if (challenge == FakeServerOptions::LoginChallenge::PhoneCode) {
            QCOMPARE(phoneCode(*server, options.userName, options.password).outcome,
                     QStringLiteral("success"));
            second = login(*server, options.userName, options.password, options.phoneCode);
        } else {
            const Result captcha = imageCode(*server);
            QCOMPARE(captcha.outcome, QStringLiteral("success"));
            QVERIFY(captcha.values.value(1).startsWith("/captcha/image/"));
            second = login(*server, options.userName, options.password, QString(),
                           captcha.values.value(0), options.captchaAnswer);
        }
        QCOMPARE(second.outcome, QStringLiteral("success"));
        QCOMPARE(server->signatureErrors(), QStringList());
        const RecordedRequest last = server->requestsTo("/api2/auth-token/").last();
        QCOMPARE(formNames(last).mid(0, fields.size()), fields);
        QCOMPARE(formNames(last).size(), fields.size() + 5);
    }

    // A wrong password gives 400, and the server's refusal text is still readable from the request
    // body.
    void refusedLoginKeepsTheServerText()
    {
        QByteArray body;
        const Result result = login(*server, server->options().userName, "wrong", QString(),
                                    QString(), QString(), &body);
        QCOMPARE(result.outcome, QStringLiteral("failed:2:400"));
        QVERIFY(body.contains("Unable to login with provided credentials."));
    }

    // The token must be a text value. A user_id sent as text reads as 0, and an empty nick name is
    // expected when it is absent. Every reply without a usable token, including an array or a
    // cut-off body, fails as 500.
    void readsTheLoginReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<qint64>("userId");
        QTest::addColumn<QString>("nickName");
        QTest::newRow("whole") << QByteArray("{\"token\":\"t1\",\"user_id\":5,\"nick_name\":\"N\","
                                             "\"permission\":\"r\",\"login_name\":\"n\"}")
                               << "success" << qint64(5) << "N";
        QTest::newRow("token only") << QByteArray("{\"token\":\"t1\"}") << "success" << qint64(0) << "";
        QTest::newRow("user id as text") << QByteArray("{\"token\":\"t1\",\"user_id\":\"12\"}")
                                         << "success" << qint64(0) << "";
        QTest::newRow("token not text") << QByteArray("{\"token\":5}") << "failed:2:500" << qint64(0) << "";
        QTest::newRow("no token") << QByteArray("{\"detail\":\"try again\"}") << "failed:2:500"
                                  << qint64(0) << "";
        QTest::newRow("array") << QByteArray("[{\"token\":\"t1\"}]") << "failed:2:500" << qint64(0) << "";
        QTest::newRow("not json") << QByteArray("<html>") << "failed:2:500" << qint64(0) << "";
        QTest::newRow("cut off in the token") << QByteArray("{\"token\":\"9f3e7a1c") << "failed:2:500"
                                              << qint64(0) << "";
        QTest::newRow("empty") << QByteArray() << "failed:2:500" << qint64(0) << "";
    }

    void readsTheLoginReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QFETCH(qint64, userId);
        QFETCH(QString, nickName);
        // The fault rule makes the server send the row's body for the login, whatever credentials
        // arrive.
        server->addFault(FaultRule::answer("/api2/auth-token/", 200, body));
        QByteArray kept;
        apitest::LogCapture log;
        const Result result = login(*server, "u", "p", QString(), QString(), QString(), &kept);
        QCOMPARE(result.outcome, outcome);
        // The raw body stays readable for every row, failures included.
        QCOMPARE(kept, body);
        // Not even a parser's quote of the reply shows the token.
        QCOMPARE(apitest::LogCapture::linesWith("9f3e7a1c"), QStringList());
        if (outcome == "success") {
            QCOMPARE(result.account.token, QStringLiteral("t1"));
            QCOMPARE(result.account.user_id, userId);
            QCOMPARE(result.account.nick_name, nickName);
        }
    }

    // Any 2xx status counts as success; neither a non-JSON body nor an empty one is expected to
    // fail.
    void phoneCodeSucceedsOnAnySuccessStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200, not json") << 200 << QByteArray("sent");
        QTest::newRow("201, empty") << 201 << QByteArray();
    }

    void phoneCodeSucceedsOnAnySuccessStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        server->addFault(FaultRule::answer("/api2/auth/phone/code/", status, body));
        QCOMPARE(phoneCode(*server, "a+b@example.com", "secret").outcome, QStringLiteral("success"));
        const RecordedRequest r = server->requestsTo("/api2/auth/phone/code/").value(0);
        // Only username and password are sent. A "+" in the name survives, and the plain password
        // is not in the body.
        QCOMPARE(formNames(r), (QStringList{"username", "password"}));
        QCOMPARE(r.formValue("username"), QStringLiteral("a+b@example.com"));
        QVERIFY(!r.body.contains("secret"));
        QCOMPARE(server->signatureErrors(), QStringList());
    }

    // A key that is not text reads as empty while the image URL is kept.
    void readsTheCaptchaReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("both") << QByteArray("{\"key\":\"k1\",\"image_url\":\"/i/k1/\"}")
                              << QStringList{"k1", "/i/k1/"};
        QTest::newRow("key not text") << QByteArray("{\"key\":1,\"image_url\":\"/i/\"}")
                                      << QStringList{"", "/i/"};
        // The page then shows no image rather than an error.
        QTest::newRow("not json") << QByteArray("oops") << QStringList{"", ""};
    }

    void readsTheCaptchaReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, values);
        server->addFault(FaultRule::answer("/api2/captcha-refresh/", 200, body));
        const Result result = imageCode(*server);
        QCOMPARE(result.outcome, QStringLiteral("success"));
        QCOMPARE(result.values, values);
    }

    // Both answers are kept back; the captcha, asked for once the server
    // has the other request, gives up after its 3 s while the other, with
    // the 30 s of every request, still waits, and is answered once let go.
    void captchaGivesUpSoonerThanOtherRequests()
    {
        // Both endpoints are held with a 200 "{}" answer that is only sent when released.
        const QString phonePath = "/api2/auth/phone/code/";
        for (const QString path : {"/api2/captcha-refresh/", "/api2/auth/phone/code/"}) {
            FaultRule held = FaultRule::hold(path);
            held.status = 200;
            held.body = "{}";
            server->addFault(held);
        }
        Result phone;
        PhoneCodeRequest phoneRequest(server->url(), "u", "p");
        watch(&phoneRequest, phone);
        connect(&phoneRequest, &PhoneCodeRequest::success, [&phone] { phone.outcome = "success"; });
        phoneRequest.send();
        // The test waits until the server holds the phone request, so the captcha starts after it.
        TRY_COMPARE(server->requestsTo(phonePath).size(), 1);
        // The captcha's own shorter timeout cancels it, reported as a network failure with
        // OperationCanceledError.
        QCOMPARE(imageCode(*server).outcome,
                 QStringLiteral("failed:0:%1").arg(int(QNetworkReply::OperationCanceledError)));
        // The phone request is still waiting, with no outcome yet.
        QCOMPARE(phone.outcome, QString());
        server->releaseHeld();
        QCOMPARE(waitFor(phone).outcome, QStringLiteral("success"));
    }

    // Logging is captured during a full login and a phone code request. The check that auth-token
    // lines exist makes sure the later empty checks are not passing only because nothing was
    // logged.
    void logsNoCredential()
    {
        apitest::LogCapture log;
        const FakeServerOptions options = server->options();
        QCOMPARE(login(*server, options.userName, options.password).outcome, QStringLiteral("success"));
        QCOMPARE(phoneCode(*server, options.userName, options.password).outcome,
                 QStringLiteral("success"));
        QVERIFY(!apitest::LogCapture::linesWith("auth-token").isEmpty());
        // The list of secrets adds, for each recorded request: the Authorization header without
        // its first six characters, the raw body, and the password field both raw and
        // percent-encoded.
        QStringList secrets{options.password, options.loginToken, apitest::authSecret};
        for (const RecordedRequest &r : server->requests()) {
            secrets << QString::fromLatin1(r.header("Authorization").mid(6))
                    << QString::fromLatin1(r.body) << r.formValue("password")
                    << QString::fromLatin1(percentEncode(r.formValue("password")));
        }
        for (const QString &secret : secrets)
            QVERIFY2(apitest::LogCapture::linesWith(secret).isEmpty(), qPrintable(secret));
    }
};

TOVRIN_TEST_MAIN(TestLoginRequests)
#include "tst_loginrequests.moc"
