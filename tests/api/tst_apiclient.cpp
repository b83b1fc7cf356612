// The signed HTTP client against the fake server over real HTTP and HTTPS.

#include "api/api-client.h"
#include "api/reply-timeout.h"
#include "common/apitestsupport.h"
#include "common/freeport.h"
#include "common/loggingproxy.h"
#include "common/sharedport.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "fakeserver.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Account token set on most clients; the fake server records the token it recovers from each
// signed request, so tests compare `RecordedRequest::token` with this value.
const QString Token = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f001234567");

// Every outcome signal of one client, as short texts in the order they came.
struct Outcome
{
    // The connections carry no context object, so they stay in place as long as the client does,
    // and every signal the client emits is appended to events as one short text.
    explicit Outcome(CorvaneApiClient &client)
    {
        // Records the HTTP status from the reply, so a 206 answer shows as "success:206" and a 304
        // as "success:304".
        QObject::connect(&client, &CorvaneApiClient::requestSuccess, [this](QNetworkReply &reply) {
            events << QStringLiteral("success:%1").arg(
                reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
            // Overwritten on each success, so it holds the manager of the latest successful reply;
            // sharedOrOwnManagers compares these pointers across clients.
            manager = reply.manager();
        });
        QObject::connect(&client, &CorvaneApiClient::requestFailed,
                         [this](int code) { events << QStringLiteral("failed:%1").arg(code); });
        QObject::connect(&client, &CorvaneApiClient::networkError,
                         [this](const QNetworkReply::NetworkError &error, const QString &text) {
                             // The error is stored as its Qt enum number followed by the text, for
                             // example ConnectionRefusedError gives "network:1:The remote server
                             // refused to connect".
                             events << QStringLiteral("network:%1:%2").arg(int(error)).arg(text);
                         });
        QObject::connect(&client, &CorvaneApiClient::verifyInvalid, [this] { events << "verify"; });
        QObject::connect(&client, &CorvaneApiClient::tokenInvalid, [this] { events << "token"; });
        QObject::connect(&client, &CorvaneApiClient::accessControlInvalid,
                         [this] { events << "access"; });
        QObject::connect(&client, &CorvaneApiClient::versionCheck, [this] { events << "version"; });
        QObject::connect(&client, &CorvaneApiClient::repoPasswordTimeOut,
                         [this](const QString &body) { events << "repo:" + body; });
    }

    // Returns as soon as at least one event is present and joins whatever has come by then with
    // '|'; "nothing" means no event within ms. A second signal arriving later is not seen here,
    // which is why some tests wait again and count events.
    QString wait(int ms = waits::kSucceedsMs)
    {
        if (!QTest::qWaitFor([this] { return !events.isEmpty(); }, ms))
            return QStringLiteral("nothing");
        return events.join(QLatin1Char('|'));
    }

    // Outcome texts in arrival order; tests clear it between requests on the same client.
    QStringList events;
    // Null until the first success; only the pointer is compared, it is never used after the
    // client is gone.
    QNetworkAccessManager *manager = nullptr;
};

// Thin wrapper so checks read as `header(r, "name")`; the header is an empty byte array when the
// request did not carry it.
QByteArray header(const RecordedRequest &request, const char *name)
{
    return request.header(name);
}

// A small file to upload as chunks; its path.
QString chunkFile(const QTemporaryDir &dir)
{
    // Writes the 4 bytes "data", which is why the chunk tests use `setChunk(0, 4, 0)`: the chunk
    // then covers the whole file.
    const QString path = dir.filePath("a.txt");
    QFile file(path);
    // If the file cannot be opened the path is still returned and no file exists there.
    if (file.open(QIODevice::WriteOnly))
        file.write("data");
    return path;
}

// url at an address that is not the loopback's (Qt asks no proxy for that
// one), which a connection of this machine reaches all the same.
QUrl notLoopback(QUrl url)
{
    // Only the host changes; scheme, port, path and encoded query stay as they were.
    url.setHost(QStringLiteral("0.0.0.0"));
    return url;
}

} // namespace

// Three fake servers live for the whole run and are reset before every test slot by init, so rules
// and recorded requests never carry over from one test to the next.
class TestApiClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // A second plain server on its own port, used wherever a redirect or link must lead to a
    // different origin than the account's server.
    std::unique_ptr<FakeServer> other;
    // Serves over TLS with a certificate made trusted through apitest::trustServer, which init
    // applies again because sslRefusal clears it.
    std::unique_ptr<FakeServer> tls;
    // The plain server and the TLS one on one port: http:// moves to https:// there.
    std::unique_ptr<SharedPort> shared;

    // Appends path as raw text to the server's URL text, so path must start with '/' and may carry
    // a percent-encoded query such as "?p=%2Fa".
    QUrl at(const FakeServer &s, const QString &path) const { return QUrl(s.url().toString() + path); }

    // Releasing held requests before clearing the records lets a request that an earlier test left
    // held get its answer instead of staying open into the next test.
    static void reset(FakeServer &s)
    {
        s.clearFaults();
        s.releaseHeld();
        s.clearRequests();
        s.clearSignatureErrors();
    }

    // Runs op on a fresh client and returns the outcome.
    template <typename Setup>
    QString run(Setup setup, int waitMs = waits::kSucceedsMs)
    {
        // A client of its own per run, destroyed on return, so token, range, chunk and timeout
        // settings never leak into the next run.
        CorvaneApiClient client;
        Outcome outcome(client);
        setup(client);
        return outcome.wait(waitMs);
    }

private slots:
    void initTestCase()
    {
        // POSIX "CST-8" is eight hours east of UTC; the check makes sure the zone really took
        // effect, so the date-header test can tell UTC from local time.
        testenv::useTimeZone("CST-8");
        QCOMPARE(QDateTime::currentDateTime().offsetFromUtc(), 8 * 3600);
        // Installs the settings the fake servers sign with; unusableServerSettingsSendNothing
        // replaces them and calls this again to restore them.
        apitest::useServerSecrets();
        server = std::make_unique<FakeServer>(apitest::serverOptions());
        other = std::make_unique<FakeServer>(apitest::serverOptions());
        // The true argument gives the TLS flavour of the options.
        tls = std::make_unique<FakeServer>(apitest::serverOptions(true));
        QVERIFY(server->start());
        QVERIFY(other->start());
        QVERIFY(tls->start());
        apitest::trustServer(*tls);
        shared = std::make_unique<SharedPort>(server->port(), tls->port());
        // A port of 0 is taken to mean the shared listener did not come up.
        QVERIFY(shared->port() != 0);
    }

    // The shared port's address under scheme.
    QUrl atShared(const QString &scheme, const QString &path) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(shared->port()).arg(path));
    }

    // Proxy variables set by chunksTakeTheProxyOfTheirScheme would otherwise route every later
    // request through a proxy that is gone.
    void cleanup()
    {
        for (const char *name : {"http_proxy", "https_proxy", "no_proxy"})
            qunsetenv(name);
    }

    // Runs before every test slot, including each data row.
    void init()
    {
        reset(*server);
        reset(*other);
        reset(*tls);
        // timeOutGuard speeds up the guard's clock; resetting the scale here keeps other tests on
        // real time.
        ReplyTimeout::setTimeScale(1.0);
        apitest::trustServer(*tls);
    }

    // accept: the request is expected to carry the JSON Accept header; form: it is expected to
    // carry the form content type and the body.
    void signsEveryRequest_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("form");
        QTest::newRow("get, no account") << "get" << QString() << "GET" << false << false;
        QTest::newRow("get") << "get" << Token << "GET" << false << false;
        QTest::newRow("download") << "download" << Token << "GET" << false << false;
        QTest::newRow("get json") << "getJson" << Token << "GET" << true << false;
        QTest::newRow("post, no account") << "post" << QString() << "POST" << false << true;
        QTest::newRow("put") << "put" << Token << "PUT" << true << true;
        QTest::newRow("delete") << "delete" << Token << "DELETE" << true << false;
    }

    void signsEveryRequest()
    {
        QFETCH(QString, operation);
        QFETCH(QString, token);
        QFETCH(QString, method);
        QFETCH(bool, accept);
        QFETCH(bool, form);
        // Any method on this path gets 200 with "{}", so the row's operation alone decides what is
        // sent.
        server->addFault(FaultRule::answer("/api2/probe/", 200, "{}"));
        // An encoded query is part of what gets signed; a signature error from the server would
        // show that the encoding was changed between signing and sending.
        const QUrl url = at(*server, "/api2/probe/?p=%2Fa");
        // Sent only by post and put; the %20 must reach the server unchanged, as the last body
        // check shows.
        const QByteArray body = "name=a%20b&x=1";
        const QString result = run([&](CorvaneApiClient &client) {
            client.setToken(token);
            if (operation == "get")
                client.get(url);
            else if (operation == "download")
                client.download(url);
            else if (operation == "getJson")
                client.getJson(url);
            else if (operation == "post")
                client.post(url, body);
            else if (operation == "put")
                client.put(url, body);
            else
                client.deleteResource(url);
        });
        // Success together with an empty signature error list means the server accepted the
        // signature for this method, path, query and body.
        QCOMPARE(result, QStringLiteral("success:200"));
        QCOMPARE(server->signatureErrors(), QStringList());
        const QList<RecordedRequest> seen = server->requestsTo("/api2/probe/");
        QCOMPARE(seen.size(), 1);
        const RecordedRequest &r = seen.first();
        QCOMPARE(r.method, method);
        // Without an account token the wrapped default secret signs the request.
        QCOMPARE(r.token, token.isEmpty() ? apitest::authSecret : token);
        // Eight digits, a T, six digits and a Z, with no separators.
        QVERIFY(QRegularExpression("^\\d{8}T\\d{6}Z$").match(QString::fromLatin1(header(r, "x-share-date"))).hasMatch());
        // UTC, also where the local zone is not.
        QDateTime signedAt = QDateTime::fromString(QString::fromLatin1(header(r, "x-share-date")),
                                                   QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        // fromString reads the fields as local time; restating them as UTC makes the check hold
        // only if the client wrote UTC. With the zone at +8, a local-time header would be 28800 s
        // off, far beyond the 600 s allowed.
        signedAt.setTimeSpec(Qt::UTC);
        QVERIFY(signedAt.isValid());
        // Ten minutes of slack for a slow run.
        QVERIFY(qAbs(signedAt.secsTo(QDateTime::currentDateTimeUtc())) < 600);
        QVERIFY(header(r, "Authorization").startsWith("Token "));
        // The raw token never appears in the header; the server still recovered it (checked
        // above), so it travels in wrapped form.
        QVERIFY(!header(r, "Authorization").contains(r.token.toLatin1()));
        QCOMPARE(header(r, "x-share-client-version"), QByteArray("4.7.8.201130"));
        QCOMPARE(header(r, "x-share-device-type"), QByteArray("PCDRIVER"));
        // The platform version is the product type followed directly by its version, with no
        // separator.
        QCOMPARE(header(r, "x-share-platform-type"), QSysInfo::productType().toUtf8());
        QCOMPARE(header(r, "x-share-platform-version"),
                 (QSysInfo::productType() + QSysInfo::productVersion()).toUtf8());
        // An absent header compares as an empty byte array, so rows without accept expect no
        // Accept header at all.
        QCOMPARE(header(r, "Accept"), accept ? QByteArray("application/json;indent=4") : QByteArray());
        QCOMPARE(header(r, "Content-Type"),
                 form ? QByteArray("application/x-www-form-urlencoded") : QByteArray());
        QCOMPARE(r.body, form ? body : QByteArray());
        // With no range set, a download sends no RANGE header.
        QVERIFY(!r.hasHeader("RANGE"));
    }

    void wrapsTheTokenAnewForEveryRequest()
    {
        server->addFault(FaultRule::answer("/api2/probe/", 200, "{}"));
        // Two separate clients with the same token and the same request.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(run([&](CorvaneApiClient &client) {
                         client.setToken(Token);
                         client.get(at(*server, "/api2/probe/"));
                     }),
                     QStringLiteral("success:200"));
        }
        const QList<RecordedRequest> seen = server->requestsTo("/api2/probe/");
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].token, Token);
        QCOMPARE(seen[1].token, Token);
        // The server recovers the same token both times, yet Authorization and digest differ, so
        // each request wraps the token afresh.
        QVERIFY(header(seen[0], "Authorization") != header(seen[1], "Authorization"));
        QVERIFY(header(seen[0], "x-share-digest") != header(seen[1], "x-share-digest"));
    }

    // Unusable shared settings send nothing: no empty Authorization value, no
    // request signed with an empty secret.
    void unusableServerSettingsSendNothing_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("outcome");
        // The settings file holds one key=value pair per line; key and secret lines are combined
        // per row.
        const QByteArray key = "aesKey=" + apitest::aesKey + "\n";
        const QByteArray secret = "authSecret=" + apitest::authSecret.toUtf8() + "\n";
        QTest::newRow("no key") << secret << Token << "failed:500";
        // A key one character shorter than the test key is refused just like no key at all.
        QTest::newRow("short key") << "aesKey=" + apitest::aesKey.left(31) + "\n" + secret << Token << "failed:500";
        QTest::newRow("no secret, no token") << key << QString() << "failed:500";
        // The only row that sends anything: the account token signs in place of the absent secret.
        QTest::newRow("no secret, with a token") << key << Token << "success:200";
        // An empty settings value means no file is written and the configured path does not exist.
        QTest::newRow("no file") << QByteArray() << Token << "failed:500";
    }

    void unusableServerSettingsSendNothing()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, token);
        QFETCH(QString, outcome);
        const QString path = QDir::homePath() + "/partial.ini";
        // Drops a file left over from an earlier row, so the "no file" row really finds none.
        QFile::remove(path);
        if (!settings.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        // Points the client at the row's settings; reload makes it read them now rather than keep
        // the ones loaded at start.
        qputenv("TOVRIN_SERVER_CONFIG", path.toUtf8());
        ServerSecrets::reload();
        server->addFault(FaultRule::answer("/api2/probe/", 200, "{}"));
        // Each operation runs on a fresh client, so one refusal cannot be cached for the next.
        for (const char *operation : {"get", "post", "getJson"}) {
            const QString result = run([&](CorvaneApiClient &client) {
                client.setToken(token);
                if (qstrcmp(operation, "get") == 0)
                    client.get(at(*server, "/api2/probe/"));
                else if (qstrcmp(operation, "post") == 0)
                    client.post(at(*server, "/api2/probe/"), "password=x");
                else
                    client.getJson(at(*server, "/api2/probe/"));
            });
            // The failure message names the operation that gave a different outcome.
            QVERIFY2(result == outcome, operation);
        }
        // Restored before the counts below, so the remaining tests sign with the usual secrets.
        apitest::useServerSecrets();
        // Refused rows must have sent no request at all; the working row sent one per operation,
        // three in all.
        QCOMPARE(server->requests().size(), outcome == "failed:500" ? 0 : 3);
        QCOMPARE(server->signatureErrors(), QStringList());
    }

    void versionHeadersCanBeLeftOut()
    {
        server->addFault(FaultRule::answer("/api2/probe/", 200, "{}"));
        QCOMPARE(run([&](CorvaneApiClient &client) {
                     // Only the four descriptive headers go; the date, digest and Authorization
                     // that make up the signature stay, as the checks below show.
                     client.setNoVersionHeaders(true);
                     client.get(at(*server, "/api2/probe/"));
                 }),
                 QStringLiteral("success:200"));
        // value(0) gives an empty RecordedRequest if nothing arrived, so the header checks then
        // fail rather than crash.
        const RecordedRequest r = server->requestsTo("/api2/probe/").value(0);
        for (const char *name : {"x-share-client-version", "x-share-device-type",
                                 "x-share-platform-type", "x-share-platform-version"})
            QVERIFY2(!r.hasHeader(name), name);
        QVERIFY(r.hasHeader("x-share-date"));
        QVERIFY(r.hasHeader("x-share-digest"));
        QVERIFY(r.hasHeader("Authorization"));
        QCOMPARE(server->signatureErrors(), QStringList());
    }

    void rangeHeader_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QByteArray>("range");
        // -1 marks an unset bound.
        QTest::newRow("unset") << qint64(-1) << qint64(-1) << QByteArray();
        // Start 0 with no end asks for the whole file, so no header is sent.
        QTest::newRow("from 0 alone") << qint64(0) << qint64(-1) << QByteArray();
        // Both bounds are inclusive: 0-99 asks for 100 bytes.
        QTest::newRow("from 0 with an end") << qint64(0) << qint64(99) << QByteArray("bytes=0-99");
        // An open end is written as "bytes=500-".
        QTest::newRow("open end") << qint64(500) << qint64(-1) << QByteArray("bytes=500-");
    }

    void rangeHeader()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QByteArray, range);
        server->addFault(FaultRule::answer("/api2/probe/", 200, "{}"));
        // The outcome is not checked; only the header the server saw matters here.
        run([&](CorvaneApiClient &client) {
            client.setRangeStart(start);
            client.setRangeEnd(end);
            client.download(at(*server, "/api2/probe/"));
        });
        QCOMPARE(server->requestsTo("/api2/probe/").value(0).header("RANGE"), range);
    }

    void statusDecision_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // The exact detail text, full stop included, that turns a 403 into accessControlInvalid.
        const QByteArray denied = "{\"detail\":\"The system access be denied.\"}";
        QTest::newRow("200") << 200 << QByteArray("{}") << "success:200";
        QTest::newRow("201") << 201 << QByteArray("{}") << "success:201";
        QTest::newRow("206") << 206 << QByteArray("abc") << "success:206";
        // A 304 without a Location header is delivered as an answer, not followed.
        QTest::newRow("304 without a target") << 304 << QByteArray() << "success:304";
        QTest::newRow("400") << 400 << QByteArray("{}") << "failed:400";
        QTest::newRow("404") << 404 << QByteArray("{}") << "failed:404";
        QTest::newRow("500") << 500 << QByteArray("{}") << "failed:500";
        QTest::newRow("599") << 599 << QByteArray("{}") << "failed:599";
        // These statuses each raise their own signal instead of requestFailed when the request
        // carried the account's token.
        QTest::newRow("495") << 495 << QByteArray("{}") << "verify";
        QTest::newRow("401") << 401 << QByteArray("{}") << "token";
        QTest::newRow("403 access denied") << 403 << denied << "access";
        // Without the full stop the text no longer matches, and the 403 is an ordinary failure.
        QTest::newRow("403 without the full stop")
            << 403 << QByteArray("system access be denied") << "failed:403";
        QTest::newRow("403 other") << 403 << QByteArray("{\"detail\":\"no\"}") << "failed:403";
        // The 468 body is passed on whole to repoPasswordTimeOut.
        QTest::newRow("468") << 468 << QByteArray("{\"repo_id\":\"lib\"}")
                             << "repo:{\"repo_id\":\"lib\"}";
        QTest::newRow("499") << 499 << QByteArray("{}") << "version";
    }

    void statusDecision()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        server->addFault(FaultRule::answer("/api2/probe/", status, body));
        CorvaneApiClient client;
        Outcome seen(client);
        client.setToken(Token);
        client.get(at(*server, "/api2/probe/"));
        QCOMPARE(seen.wait(), outcome);
        // A body that the status test read stays readable for the request.
        if (status == 403)
            QCOMPARE(client.readBody(), body);
        // Waiting a little longer shows that no second signal follows for the same reply.
        QTest::qWait(50);
        QCOMPARE(seen.events.size(), 1);
    }

    // A request that carried no account token (a login, the version check)
    // is refused for itself alone: no status speaks for an account.
    void refusalWithoutATokenIsTheRequestsOwn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("495") << 495 << QByteArray("{}");
        QTest::newRow("401") << 401 << QByteArray("{}");
        QTest::newRow("403 access denied") << 403 << QByteArray("{\"detail\":\"The system access be denied.\"}");
        QTest::newRow("468") << 468 << QByteArray("{\"repo_id\":\"lib\"}");
        QTest::newRow("499") << 499 << QByteArray("{}");
    }
    void refusalWithoutATokenIsTheRequestsOwn()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        server->addFault(FaultRule::answer("/api2/probe/", status, body));
        CorvaneApiClient client;
        Outcome seen(client);
        // No setToken: the request is signed with the default secret, not an account token.
        client.get(at(*server, "/api2/probe/"));
        // Every status here, even those that mean an account problem elsewhere, ends as
        // requestFailed with that status.
        QCOMPARE(seen.wait(), QStringLiteral("failed:%1").arg(status));
        // The body stays readable so the caller can show the server's reason.
        QCOMPARE(client.readBody(), body);
    }

    void networkFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("outcome");
        // The numbers are QNetworkReply error codes: 1 refused, 2 remote host closed, 3 host not
        // found.
        QTest::newRow("refused") << "refused" << "network:1:The remote server refused to connect";
        QTest::newRow("closed while the body arrives")
            << "cut" << "network:2:The server has closed the connection";
        QTest::newRow("unknown host") << "host" << "network:3:Invalid host name";
    }

    void networkFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, outcome);
        QUrl url = at(*server, "/api2/probe/");
        // Built on every row but started only for "refused": started to get a port of its own,
        // then stopped so nothing listens there.
        FakeServer stopped(apitest::serverOptions());
        if (kind == "refused") {
            QVERIFY(stopped.start());
            url = at(stopped, "/api2/probe/");
            stopped.stop();
        } else if (kind == "cut") {
            // The 4096-byte body makes sure the connection is cut while the body is still
            // arriving.
            FaultRule rule = FaultRule::cut("/api2/probe/", 5);
            rule.status = 200;
            rule.body = QByteArray(4096, 'x');
            server->addFault(rule);
        } else {
            // The .invalid top-level name is reserved and never resolves.
            url = QUrl("http://no-such-host.invalid/api2/probe/");
        }
        QCOMPARE(run([&](CorvaneApiClient &client) { client.get(url); }), outcome);
    }

    // The server keeps the answer until the test lets it go. A guard ends
    // the request once its time is up; one far off, or none, leaves it to be
    // answered once the server has it and lets it go. The default guard,
    // on the real clock, lets a request held a second be answered.
    void timeOutGuard_data()
    {
        // Milliseconds passed to setTimeout, before scaling.
        QTest::addColumn<int>("timeoutMs"); // 0: the default
        QTest::addColumn<bool>("noTimeout");
        QTest::addColumn<int>("heldMs"); // 0: let go at once, on a clock a thousand times faster
        QTest::addColumn<QString>("outcome");
        // The default 30 s take 30 ms on the faster clock.
        QTest::newRow("default") << 0 << false << 0 << "network:5:Connection canceled";
        // 3000 ms at a scale of 0.001 fires after 3 ms.
        QTest::newRow("3 s set") << 3000 << false << 0 << "network:5:Connection canceled";
        // Scaled by 0.001 this is kSucceedsMs, the whole wait, so the answer released at once
        // arrives long before the guard.
        QTest::newRow("set far beyond the default") << 1000 * waits::kSucceedsMs << false << 0 << "success:200";
        QTest::newRow("no guard") << 0 << true << 0 << "success:200";
        // Real clock: held 1000 ms, well inside the default 30 s.
        QTest::newRow("default, held a second") << 0 << false << 1000 << "success:200";
    }

    void timeOutGuard()
    {
        QFETCH(int, timeoutMs);
        QFETCH(bool, noTimeout);
        QFETCH(int, heldMs);
        QFETCH(QString, outcome);
        // Rows that hold the answer run the guard on the real clock; the others on a clock 1000
        // times faster.
        ReplyTimeout::setTimeScale(heldMs > 0 ? 1.0 : 0.001);
        // A path of the row's own: a request that an earlier row's guard
        // ended may still reach the server.
        static int row = 0;
        // Row numbers count up across rows since the variable is static, so every row has its own
        // held path.
        const QString path = QStringLiteral("/api2/guarded-%1/").arg(++row);
        // The server records the request but keeps the answer until releaseHeld.
        FaultRule rule = FaultRule::hold(path);
        rule.status = 200;
        rule.body = "{}";
        server->addFault(rule);
        // Captures log lines for as long as it lives; the last check counts the timeout line in
        // them.
        apitest::LogCapture log;
        CorvaneApiClient client;
        Outcome seen(client);
        client.setTimeout(timeoutMs);
        client.setNoTimeout(noTimeout);
        client.post(at(*server, path), "a=1");
        // Only rows expected to succeed release the answer; the others leave it held and wait for
        // the guard.
        const bool answered = outcome.startsWith("success");
        if (answered) {
            // Releasing before the request arrives would leave nothing to release, so wait until
            // the server has it.
            TRY_COMPARE(server->requestsTo(path).size(), 1);
            QTest::qWait(heldMs);
            server->releaseHeld();
        }
        QCOMPARE(seen.wait(), outcome);
        // Exactly one timeout line when the guard fired, none when the request was answered.
        QCOMPARE(apitest::LogCapture::linesWith("[api] request timeout : ").size(), answered ? 0 : 1);
    }

    void followsFourRedirectsResigningEach()
    {
        // Relative and absolute targets, and one to another host.
        server->addFault(FaultRule::redirect("/api2/r1/", "/api2/r2/?p=%2Fx"));
        // Absolute target on another port, so the client must not send the token there.
        server->addFault(FaultRule::redirect("/api2/r2/", at(*other, "/moved/r3/").toString(), 301));
        // Back to the account's server with 307, which keeps the method.
        other->addFault(FaultRule::redirect("/moved/r3/", at(*server, "/api2/r4/").toString(), 307));
        // 308 from r4 is the fourth and last redirect before the answer.
        server->addFault(FaultRule::redirect("/api2/r4/", "/api2/end/", 308));
        server->addFault(FaultRule::answer("/api2/end/", 200, "{}"));
        QCOMPARE(run([&](CorvaneApiClient &client) {
                     client.setToken(Token);
                     client.get(at(*server, "/api2/r1/"));
                 }),
                 QStringLiteral("success:200"));
        // r1, r2, r4 and end reach this server; r3 is the one request on the other.
        QCOMPARE(server->requests().size(), 4);
        QCOMPARE(other->requests().size(), 1);
        QCOMPARE(server->signatureErrors(), QStringList());
        QCOMPARE(other->signatureErrors(), QStringList());
        // The token stays with the server it was sent to; the other host gets
        // an unsigned request, and the way back is signed again.
        for (const RecordedRequest &r : server->requests())
            QCOMPARE(r.token, Token);
        QVERIFY(!other->requests().first().hasHeader("Authorization"));
        QVERIFY(!other->requests().first().hasHeader("x-share-digest"));
        // queryValue decodes the value: "%2Fx" survived the relative redirect as "/x".
        QCOMPARE(server->requestsTo("/api2/r2/").value(0).queryValue("p"), QStringLiteral("/x"));
    }

    void redirectToAnotherServer_data()
    {
        QTest::addColumn<QString>("method");
        // "other": the second server; "tls": the TLS server; "upgrade": https on the shared port.
        QTest::addColumn<QString>("target"); // "name": this server under another host name
        QTest::addColumn<QString>("outcome");
        QTest::newRow("GET, another port") << "GET" << "other" << "success:200";
        QTest::newRow("GET, another host name") << "GET" << "name" << "success:200";
        QTest::newRow("GET, another scheme and port") << "GET" << "tls" << "success:200";
        QTest::newRow("DELETE, another port") << "DELETE" << "other" << "success:200";
        // A form going to another server stops the request with 500 before anything reaches it.
        QTest::newRow("POST form, another port") << "POST" << "other" << "failed:500";
        QTest::newRow("POST form, another host name") << "POST" << "name" << "failed:500";
        QTest::newRow("PUT form, another scheme and port") << "PUT" << "tls" << "failed:500";
        // Rows on the shared port differ from the original only in scheme, so the token and the
        // form go with them.
        QTest::newRow("GET, to https on the same port") << "GET" << "upgrade" << "success:200";
        QTest::newRow("POST form, to https on the same port") << "POST" << "upgrade" << "success:200";
        QTest::newRow("PUT form, to https on the same port") << "PUT" << "upgrade" << "success:200";
    }

    // Another scheme, host or port is another server: it is followed without the
    // account's token or the secret shared with the account's server (unsigned),
    // and a form (a login's password) is never sent to it. The same server
    // moved from http to https on its port is no other server.
    void redirectToAnotherServer()
    {
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QString, outcome);
        const bool upgrade = target == "upgrade";
        // "name" keeps the account's own server but reaches it under the host name localhost
        // instead of the address in its URL.
        FakeServer &destination = target == "other" ? *other : target == "tls" || upgrade ? *tls : *server;
        // Off the API paths, where the fake server takes unsigned requests.
        const QString end = upgrade ? QStringLiteral("/api2/end/") : QStringLiteral("/elsewhere/end/");
        // Unlike the other rows, upgrade rows start and end on the shared port.
        QUrl to = upgrade ? atShared("https", end) : at(destination, end);
        if (target == "name")
            to.setHost("localhost");
        // 307 keeps the method and body, so POST and PUT really would resend the form.
        server->addFault(FaultRule::redirect("/api2/probe/", to.toString(), 307));
        destination.addFault(FaultRule::answer(end, 200, "{}"));
        const QString result = run([&](CorvaneApiClient &client) {
            client.setToken(Token);
            const QUrl from = upgrade ? atShared("http", "/api2/probe/") : at(*server, "/api2/probe/");
            if (method == "GET")
                client.get(from);
            else if (method == "DELETE")
                client.deleteResource(from);
            else if (method == "POST")
                client.post(from, "username=u&password=wrapped");
            else
                client.put(from, "password=wrapped");
        });
        QCOMPARE(result, outcome);
        // The first request always carried the account's token, whatever happened after.
        QCOMPARE(server->requestsTo("/api2/probe/").value(0).token, Token);
        const QList<RecordedRequest> reached = destination.requestsTo(end);
        if (outcome.startsWith("failed")) {
            // A refused form must not have reached the destination at all.
            QCOMPARE(reached.size(), 0);
            return;
        }
        QCOMPARE(reached.size(), 1);
        QCOMPARE(reached[0].method, method);
        // Only the upgrade keeps the account's token and signature; every other destination gets
        // the request unsigned.
        QCOMPARE(reached[0].token, upgrade ? Token : QString());
        for (const QByteArray &header : {QByteArray("Authorization"), QByteArray("x-share-digest")})
            QCOMPARE(reached[0].hasHeader(header), upgrade);
        // DELETE and the forms arrive with the same body the first request carried; GET has none.
        QCOMPARE(reached[0].body, method == "GET" ? QByteArray() : server->requestsTo("/api2/probe/").value(0).body);
        QCOMPARE(destination.signatureErrors(), QStringList());
    }

    void sameServer_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("same");
        QTest::newRow("same origin, other path") << "https://files.test/a" << "https://files.test/b?x=1" << true;
        // An explicit default port equals the implied one.
        QTest::newRow("default port named") << "https://files.test" << "https://files.test:443/b" << true;
        QTest::newRow("host in capitals") << "http://FILES.test" << "http://files.test/b" << true;
        // Plain http on its default port moving to https on its default port counts as the same
        // server.
        QTest::newRow("80 to 443") << "http://files.test/a" << "https://files.test/b" << true;
        QTest::newRow("80 named to 443 named") << "http://files.test:80/a" << "https://files.test:443/b" << true;
        // A move from http to https keeps the server only while the port stays the same, or goes
        // from default to default.
        QTest::newRow("up on the same port") << "http://files.test:8080" << "https://files.test:8080/b" << true;
        QTest::newRow("up, host in capitals") << "http://Files.Test" << "https://files.test/b" << true;
        // From port 80 to 8443 is another server, though scheme and host are the account's.
        QTest::newRow("80 to another port") << "http://files.test" << "https://files.test:8443/b" << false;
        QTest::newRow("another port to 443") << "http://files.test:8080" << "https://files.test/b" << false;
        QTest::newRow("up to another host") << "http://files.test" << "https://www.files.test/b" << false;
        QTest::newRow("up to the address") << "http://localhost" << "https://127.0.0.1/b" << false;
        // A move from https down to http is never the same server, even on the same port.
        QTest::newRow("down from https") << "https://files.test" << "http://files.test/b" << false;
        QTest::newRow("down, same port") << "https://files.test:8080" << "http://files.test:8080/b" << false;
        QTest::newRow("another port") << "http://files.test" << "http://files.test:8080/b" << false;
        QTest::newRow("to ftp") << "http://files.test" << "ftp://files.test/b" << false;
    }

    // Which addresses get the account's token and a form.
    void sameServer()
    {
        QFETCH(QString, origin);
        QFETCH(QString, url);
        QFETCH(bool, same);
        // Static, so it is checked on plain URL pairs without a request.
        QCOMPARE(CorvaneApiClient::isSameServer(QUrl(origin), QUrl(url)), same);
    }

    void refusalOfAnotherServer_data()
    {
        QTest::addColumn<bool>("upgrade");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        const QByteArray denied = "{\"detail\":\"The system access be denied.\"}";
        // Another server's 401, 403 denial or 499 only fails the request, with its status.
        QTest::newRow("401 of another server") << false << 401 << QByteArray("{}") << "failed:401";
        QTest::newRow("403 access denied of another server") << false << 403 << denied << "failed:403";
        QTest::newRow("499 of another server") << false << 499 << QByteArray("{}") << "failed:499";
        // Over https on the shared port the same statuses still speak for the account.
        QTest::newRow("401 over https on the same port") << true << 401 << QByteArray("{}") << "token";
        QTest::newRow("403 access denied over https on the same port") << true << 403 << denied << "access";
        QTest::newRow("499 over https on the same port") << true << 499 << QByteArray("{}") << "version";
    }

    // A server that was given no token cannot speak for the account: its 401,
    // 403 (access denied) or 499 fails the one request. The same server over
    // https still does.
    void refusalOfAnotherServer()
    {
        QFETCH(bool, upgrade);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        FakeServer &destination = upgrade ? *tls : *other;
        const QString end = upgrade ? QStringLiteral("/api2/end/") : QStringLiteral("/elsewhere/end/");
        const QUrl to = upgrade ? atShared("https", end) : at(*other, end);
        // 302 redirect from the account's server to the row's destination.
        server->addFault(FaultRule::redirect("/api2/probe/", to.toString(), 302));
        destination.addFault(FaultRule::answer(end, status, body));
        CorvaneApiClient client;
        Outcome seen(client);
        client.setToken(Token);
        client.get(upgrade ? atShared("http", "/api2/probe/") : at(*server, "/api2/probe/"));
        QCOMPARE(seen.wait(), outcome);
        // The redirect was followed once; the refusal came from the destination itself.
        QCOMPARE(destination.requestsTo(end).size(), 1);
        // The owner can still read why.
        QCOMPARE(client.readBody(), body);
    }

    void linkOfTheAccountsServer_data()
    {
        // "server": the account's server itself; "upgrade": https on the shared port.
        QTest::addColumn<QString>("target"); // other: another port; tls: another scheme and port
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("another port, served") << "other" << 200 << "success:200";
        QTest::newRow("another port, 401") << "other" << 401 << "failed:401";
        QTest::newRow("another port, 403 access denied") << "other" << 403 << "failed:403";
        QTest::newRow("another port, 499") << "other" << 499 << "failed:499";
        QTest::newRow("another scheme and port, 401") << "tls" << 401 << "failed:401";
        QTest::newRow("the account's server, served") << "server" << 200 << "success:200";
        QTest::newRow("the account's server, 401") << "server" << 401 << "token";
        QTest::newRow("the account's server over https, 401") << "upgrade" << 401 << "token";
    }

    // A link that the account's server hands out on another server (a file
    // server of its own) carries its own token: it goes there unsigned, and
    // that server's refusal is the request's own failure. On the account's
    // server, moved to https on its port too, the link speaks for the account.
    void linkOfTheAccountsServer()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        const bool upgrade = target == "upgrade";
        // "tls" and "upgrade" both end on the TLS server, "upgrade" through the shared port.
        FakeServer &destination = target == "other" ? *other : target == "server" ? *server : *tls;
        const QString path = QStringLiteral("/files/f1/a.txt");
        const QUrl link = upgrade ? atShared("https", path) : at(destination, path);
        // The 403 row's body reads "system access be denied." with no leading "The".
        const QByteArray body = status == 403 ? QByteArray("{\"detail\":\"system access be denied.\"}") : "data";
        destination.addFault(FaultRule::answer(path, status, body));
        CorvaneApiClient client;
        Outcome seen(client);
        client.setToken(Token);
        // Marks which origin is the account's; for the upgrade row it is the plain http side of
        // the shared port, so the https link counts as the same server.
        client.setServer(upgrade ? atShared("http", QString()) : server->url());
        // A link is fetched directly, not reached through a redirect.
        client.download(link);
        QCOMPARE(seen.wait(), outcome);
        const QList<RecordedRequest> reached = destination.requestsTo(path);
        QCOMPARE(reached.size(), 1);
        // Only the account's server, directly or over https on its port, gets the token and the
        // signature.
        const bool own = target == "server" || upgrade;
        QCOMPARE(reached[0].hasHeader("Authorization"), own);
        QCOMPARE(reached[0].hasHeader("x-share-digest"), own);
        QCOMPARE(reached[0].token, own ? Token : QString());
        QCOMPARE(destination.signatureErrors(), QStringList());
    }

    void fifthRedirectFails()
    {
        // r1 to r5 each redirect to the next, and only r6 would answer.
        for (int i = 1; i <= 5; ++i)
            server->addFault(FaultRule::redirect(QStringLiteral("/api2/r%1/").arg(i),
                                                 QStringLiteral("/api2/r%1/").arg(i + 1)));
        server->addFault(FaultRule::answer("/api2/r6/", 200, "{}"));
        QCOMPARE(run([&](CorvaneApiClient &client) { client.get(at(*server, "/api2/r1/")); }),
                 QStringLiteral("failed:500"));
        // r1 to r5 were asked; the fifth redirect, from r5, is not followed, so r6 is never asked
        // and the request fails with 500.
        QCOMPARE(server->requests().size(), 5);
    }

    void redirectSendsTheFormAgain_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("requests");
        // The server answers a file rename with the file under its new name.
        QTest::newRow("rename answer") << "/api2/repos/lib/file/?p=%2Fa.txt"
                                       << "/api2/repos/lib/file/?p=%2Fb.txt" << "success:301" << 1;
        QTest::newRow("same file") << "/api2/repos/lib/file/?p=%2Fa.txt"
                                   << "/api2/repos/lib2/file/?p=%2Fa.txt" << "success:200" << 2;
        QTest::newRow("other endpoint") << "/api2/repos/lib/dir/?p=%2Fa"
                                        << "/api2/repos/lib2/dir/?p=%2Fb" << "success:200" << 2;
    }

    void redirectSendsTheFormAgain()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, outcome);
        QFETCH(int, requests);
        // Rules match on the path alone, so the query is cut off.
        const QString fromPath = from.section('?', 0, 0);
        const QString toPath = to.section('?', 0, 0);
        server->addFault(FaultRule::redirect(fromPath, to, 301));
        server->addFault(FaultRule::answer(toPath, 200, "{}"));
        QCOMPARE(run([&](CorvaneApiClient &client) {
                     // No token: the POST is signed with the default secret.
                     client.post(at(*server, from), "operation=rename&newname=b.txt");
                 }),
                 outcome);
        QCOMPARE(server->requests().size(), requests);
        if (requests == 2) {
            const RecordedRequest again = server->requestsTo(toPath).value(0);
            QCOMPARE(again.method, QStringLiteral("POST"));
            QCOMPARE(again.body, QByteArray("operation=rename&newname=b.txt"));
        }
    }

    void refusesUnsafeRedirects_data()
    {
        QTest::addColumn<bool>("fromTls");
        QTest::addColumn<QString>("target");
        // Redirect from the TLS server down to the plain other server.
        QTest::newRow("https to http") << true << "http";
        QTest::newRow("to a local file") << false << "file:///etc/hostname";
        QTest::newRow("to ftp") << false << "ftp://127.0.0.1/x";
    }

    void refusesUnsafeRedirects()
    {
        QFETCH(bool, fromTls);
        QFETCH(QString, target);
        FakeServer &origin = fromTls ? *tls : *server;
        // The http row's target is the other server's plain URL, known only at run time.
        if (target == "http")
            target = at(*other, "/api2/end/").toString();
        // Gives the downgrade target something to answer; the check at the end shows it was never
        // asked.
        other->addFault(FaultRule::answer("/api2/end/", 200, "{}"));
        origin.addFault(FaultRule::redirect("/api2/probe/", target));
        QCOMPARE(run([&](CorvaneApiClient &client) {
                     client.setToken(Token);
                     // A form with a password, which must not follow any of these redirects.
                     client.post(at(origin, "/api2/probe/"), "password=x");
                 }),
                 QStringLiteral("failed:500"));
        QCOMPARE(other->requests().size(), 0);
    }

    void httpsGoesThroughTheSslHandler()
    {
        tls->addFault(FaultRule::answer("/api2/probe/", 200, "{}"));
        // Counter of calls into the test's SSL handler, zeroed so only this request counts.
        apitest::sslHandlerCalls = 0;
        QCOMPARE(run([&](CorvaneApiClient &client) {
                     client.setToken(Token);
                     client.get(at(*tls, "/api2/probe/"));
                 }),
                 QStringLiteral("success:200"));
        // At least one call: the handshake went through the handler.
        QVERIFY(apitest::sslHandlerCalls >= 1);
        QCOMPARE(tls->signatureErrors(), QStringList());
        // The server saw the request over TLS.
        QVERIFY(tls->requests().first().tls);
    }

    void sslRefusal_data()
    {
        QTest::addColumn<bool>("handler");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("handler refuses") << true << "network:5:Connection canceled";
        QTest::newRow("no handler") << false << "network:6:Network connection error:[6]";
    }

    void sslRefusal()
    {
        QFETCH(bool, handler);
        QFETCH(QString, outcome);
        // With no trusted certificate the handler has nothing to accept.
        apitest::trustedCertificate() = QSslCertificate();
        // A manager of its own: a shared one may resume the session accepted earlier.
        CorvaneApiClient::setGlobalOptions(handler ? apitest::acceptTrusted : nullptr,
                                           QStringLiteral("PCDRIVER"), true);
        const QString result =
            run([&](CorvaneApiClient &client) { client.get(at(*tls, "/api2/probe/")); });
        // Restored before the comparison so that a failing check does not leave every later test
        // on its own manager.
        CorvaneApiClient::setGlobalOptions(apitest::acceptTrusted, QStringLiteral("PCDRIVER"), false);
        QCOMPARE(result, outcome);
        // Refused during the handshake, so the server recorded no request.
        QCOMPARE(tls->requests().size(), 0);
    }

    void sharedOrOwnManagers()
    {
        // Prefix match: any path beginning with /api2/probe/ is answered.
        server->addFault(FaultRule::answer("/api2/probe/", 200, "{}", FaultRule::Match::Prefix));
        // Returns the manager that served one client's successful request; the client is gone by
        // then, and the pointer is only compared.
        const auto managerOfOne = [this] {
            CorvaneApiClient client;
            Outcome outcome(client);
            client.get(at(*server, "/api2/probe/"));
            outcome.wait();
            return outcome.manager;
        };
        const QNetworkAccessManager *shared = managerOfOne();
        QVERIFY(shared);
        // Two clients in a row share one manager by default.
        QCOMPARE(managerOfOne(), shared);
        CorvaneApiClient::setGlobalOptions(apitest::acceptTrusted, QStringLiteral("PCDRIVER"), true);
        // With the own-manager option the client gets a different one.
        QNetworkAccessManager *own = managerOfOne();
        CorvaneApiClient::setGlobalOptions(apitest::acceptTrusted, QStringLiteral("PCDRIVER"), false);
        QVERIFY(own);
        QVERIFY(own != shared);
        // After switching back, clients use the shared manager again.
        QCOMPARE(managerOfOne(), shared);
    }

    void replyLeftBehindByGetJsonStaysQuiet()
    {
        FaultRule slow = FaultRule::hold("/api2/slow/");
        slow.status = 200;
        slow.body = "{}";
        server->addFault(slow);
        server->addFault(FaultRule::answer("/api2/fast/", 404, "{}"));
        server->addFault(FaultRule::answer("/api2/first/", 200, "{}"));
        CorvaneApiClient client;
        Outcome outcome(client);
        // The manager's own signal tells when the reply left behind has ended.
        client.getJson(at(*server, "/api2/first/"));
        QCOMPARE(outcome.wait(), QStringLiteral("success:200"));
        QVERIFY(outcome.manager);
        QStringList ended;
        // Context object: the connection ends when listening goes out of scope.
        QObject listening;
        connect(outcome.manager, &QNetworkAccessManager::finished, &listening,
                [&](QNetworkReply *reply) { ended << reply->url().path(); });
        outcome.events.clear();
        client.getJson(at(*server, "/api2/slow/"));
        // Ensures the slow request is in flight before the next getJson replaces it.
        TRY_COMPARE(server->requestsTo("/api2/slow/").size(), 1);
        client.getJson(at(*server, "/api2/fast/"));
        // Only the newer request is reported.
        QCOMPARE(outcome.wait(), QStringLiteral("failed:404"));
        server->releaseHeld();
        // The slow reply did finish on the manager, yet no event was recorded for it.
        TRY_VERIFY(ended.contains("/api2/slow/"));
        QCOMPARE(outcome.events, QStringList{"failed:404"});
    }

    void logsShowNoTransferAddressOrSecret()
    {
        // Transfer link on the account's server; its path segments must never appear in logs.
        const QString link = "/files/3b9d0c51aa7e4f62/report.pdf";
        server->addFault(FaultRule::redirect("/api2/repos/lib/file/", link));
        server->addFault(FaultRule::answer(link, 404, "{}"));
        apitest::LogCapture log;
        QCOMPARE(run([&](CorvaneApiClient &client) {
                     client.setToken(Token);
                     client.get(at(*server, "/api2/repos/lib/file/?p=%2Freport.pdf"));
                 }),
                 QStringLiteral("failed:404"));
        const QList<RecordedRequest> seen = server->requests();
        // The API request and the redirected link request.
        QCOMPARE(seen.size(), 2);
        // Shows that the API path was logged at all, so the empty checks below are meaningful.
        QVERIFY(!apitest::LogCapture::linesWith("/api2/repos/lib/file/").isEmpty());
        for (const QString &secret :
             {QStringLiteral("3b9d0c51aa7e4f62"), Token,
              QString::fromLatin1(seen[0].header("Authorization").mid(6)),
              QString::fromLatin1(seen[1].header("Authorization").mid(6))})
            QCOMPARE(apitest::LogCapture::linesWith(secret), QStringList());
    }

    void uploadsMultipart_data()
    {
        QTest::addColumn<QString>("parentDir");
        QTest::addColumn<QString>("targetFile");
        // 1 asks the server to create the parent directory.
        QTest::addColumn<int>("makeParentDir");
        QTest::addColumn<QString>("uploadId");
        QTest::addColumn<QStringList>("parts");
        // Parts appear in a fixed order and only when set: an empty parent_dir or target_file is
        // left out.
        QTest::newRow("new file") << "/docs" << QString() << 0 << QString()
                                  << QStringList{"parent_dir", "file"};
        QTest::newRow("changed file") << QString() << "/docs/a b.txt" << 0 << QString()
                                      << QStringList{"target_file", "file"};
        QTest::newRow("every part") << "/docs" << "/docs/a b.txt" << 1 << "u-1"
                                    << QStringList{"make_parent_dir", "upload_id", "parent_dir",
                                                   "target_file", "file"};
    }

    void uploadsMultipart()
    {
        QFETCH(QString, parentDir);
        QFETCH(QString, targetFile);
        QFETCH(int, makeParentDir);
        QFETCH(QString, uploadId);
        QFETCH(QStringList, parts);
        QTemporaryDir dir;
        const QString path = dir.filePath("a b.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello upload");
        file.close();
        // An upload path outside /api2/, which gets no signature.
        server->addFault(FaultRule::answer("/upload-api/abc", 200, "\"ok\""));
        QCOMPARE(run([&](CorvaneApiClient &client) {
                     client.setToken(Token);
                     client.setUploadId(uploadId);
                     client.postMultipart(at(*server, "/upload-api/abc"), parentDir, targetFile,
                                          "a b.txt", path, makeParentDir);
                 }),
                 QStringLiteral("success:200"));
        const RecordedRequest r = server->requestsTo("/upload-api/abc").value(0);
        QStringList names;
        for (const RecordedPart &part : r.parts)
            names << part.name;
        QCOMPARE(names, parts);
        const RecordedPart *filePart = r.part("file");
        // The space in the file name is percent-encoded in the part's file name.
        QCOMPARE(filePart->fileName, QStringLiteral("a%20b.txt"));
        QCOMPARE(filePart->contentType, QStringLiteral("application/octet-stream"));
        QCOMPARE(filePart->content, QByteArray("hello upload"));
        if (makeParentDir)
            QCOMPARE(r.part("make_parent_dir")->content, QByteArray("1"));
        if (!uploadId.isEmpty())
            QCOMPARE(r.part("upload_id")->content, uploadId.toUtf8());
        // Uploads carry no signature or version headers, and without setChunk no Content-Range
        // either.
        for (const char *name : {"Authorization", "x-share-date", "x-share-client-version", "Content-Range"})
            QVERIFY2(!r.hasHeader(name), name);
    }

    void uploadsChunks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.bin");
        // 1048576 + 100 = 1048676 bytes; the byte pattern repeats every 251 bytes, so the two
        // chunks hold different bytes.
        QByteArray content(1048576 + 100, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i % 251);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        server->addFault(FaultRule::answer("/upload-api/abc", 200, "\"ok\""));

        CorvaneApiClient client;
        Outcome outcome(client);
        // First chunk: offset 0, length 1048576.
        client.setChunk(0, 1048576, 0);
        client.postMultipart(at(*server, "/upload-api/abc"), "/", QString(), "big.bin", path, 0);
        QCOMPARE(outcome.wait(), QStringLiteral("success:200"));
        outcome.events.clear();
        // The total found from the file is kept for the next chunk.
        client.setChunk(1048576, 100, 0);
        // The second chunk is sent by the same client, which is what lets it reuse the stored
        // total.
        client.postMultipart(at(*server, "/upload-api/abc"), "/", QString(), "big.bin", path, 0);
        QCOMPARE(outcome.wait(), QStringLiteral("success:200"));

        const QList<RecordedRequest> seen = server->requestsTo("/upload-api/abc");
        QCOMPARE(seen.size(), 2);
        // The end is offset + length - 1, so 0 + 1048576 - 1 = 1048575, and the total is the file
        // size, 1048676.
        QCOMPARE(seen[0].header("Content-Range"), QByteArray("bytes 0-1048575/1048676"));
        QCOMPARE(seen[0].part("file")->content, content.left(1048576));
        // 1048576 + 100 - 1 = 1048675 for the last 100 bytes.
        QCOMPARE(seen[1].header("Content-Range"), QByteArray("bytes 1048576-1048675/1048676"));
        QCOMPARE(seen[1].part("file")->content, content.mid(1048576));
    }

    // A chunk takes the proxy that Qt takes for its URL's scheme, and the
    // same way through it: a tunnel for https, a request in plain for http.
    void chunksTakeTheProxyOfTheirScheme_data()
    {
        QTest::addColumn<bool>("https");
        QTest::addColumn<QByteArray>("variable"); // names the proxy; the other one is unset
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<bool>("proxyListens");
        QTest::addColumn<QString>("asked"); // %1: the server's port
        QTest::addColumn<QString>("outcome"); // empty: what a GET through the proxy meets
        QTest::newRow("https, https_proxy only")
            << true << QByteArray("https_proxy") << QByteArray() << true << "CONNECT 0.0.0.0:%1" << "success:200";
        QTest::newRow("http, http_proxy") << false << QByteArray("http_proxy") << QByteArray() << true
                                          << "POST http://0.0.0.0:%1/upload-api/abc?ret-json=1" << "success:200";
        QTest::newRow("http, no_proxy names the server")
            << false << QByteArray("http_proxy") << QByteArray("0.0.0.0") << true << QString() << "success:200";
        QTest::newRow("https, the proxy refuses")
            << true << QByteArray("https_proxy") << QByteArray() << false << QString() << QString();
        QTest::newRow("http, the proxy refuses")
            << false << QByteArray("http_proxy") << QByteArray() << false << QString() << QString();
    }
    void chunksTakeTheProxyOfTheirScheme()
    {
        QFETCH(bool, https);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, noProxy);
        QFETCH(bool, proxyListens);
        QFETCH(QString, asked);
        QFETCH(QString, outcome);
        LoggingProxy proxy;
        // A free port where nothing listens stands in for a proxy that refuses the connection.
        const QByteArray address = proxyListens ? proxy.address() : "http://127.0.0.1:" + QByteArray::number(freePort());
        qputenv(variable, address);
        // An empty value still sets the variable; cleanup unsets it.
        qputenv("no_proxy", noProxy);
        FakeServer &destination = https ? *tls : *server;
        destination.addFault(FaultRule::answer("/upload-api/abc", 200, "\"ok\""));
        if (outcome.isEmpty()) {
            // A plain GET on the same scheme shows which network error this machine gives for a
            // refusing proxy; the chunk must end the same way.
            outcome = run([&](CorvaneApiClient &client) { client.get(notLoopback(at(destination, "/api2/probe/"))); });
            QVERIFY2(outcome.startsWith("network:"), qPrintable(outcome));
        }
        QTemporaryDir dir;
        const QString path = chunkFile(dir);
        QCOMPARE(run([&](CorvaneApiClient &client) {
                     client.setChunk(0, 4, 0);
                     client.postMultipart(notLoopback(at(destination, "/upload-api/abc?ret-json=1")), "/", QString(),
                                          "a.txt", path, 0);
                 }),
                 outcome);
        // The proxy records each request line it saw, so this shows whether it was asked and in
        // which form.
        QCOMPARE(proxy.asked, asked.isEmpty() ? QStringList() : QStringList{asked.arg(destination.port())});
        // The upload reached the server only when the outcome was a success.
        QCOMPARE(destination.requestsTo("/upload-api/abc").size(), outcome == "success:200" ? 1 : 0);
    }

    // An upload link carries its own token and the upload host never gets the
    // account's: its refusal fails the upload alone.
    void chunkRefusalIsTheUploadsOwn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("401") << 401 << QByteArray("{}") << "failed:401";
        // The same denial text that stops the account on the account's API.
        QTest::newRow("403 access denied") << 403 << QByteArray("{\"detail\":\"The system access be denied.\"}")
                                           << "failed:403";
        QTest::newRow("499") << 499 << QByteArray("{}") << "failed:499";
    }
    void chunkRefusalIsTheUploadsOwn()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        server->addFault(FaultRule::answer("/upload-api/abc", status, body));
        QTemporaryDir dir;
        const QString path = chunkFile(dir);
        QCOMPARE(run([&](CorvaneApiClient &client) {
                     client.setToken(Token);
                     client.setChunk(0, 4, 0);
                     // The upload path does not count as the account's API, so these statuses fail
                     // the upload only.
                     client.postMultipart(at(*server, "/upload-api/abc"), "/", QString(), "a.txt", path, 0);
                 }),
                 outcome);
    }

    void uploadsNothingItCannotRead_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        // A length of -1 asks for the whole file.
        QTest::newRow("missing file") << false << qint64(0) << qint64(-1);
        QTest::newRow("missing file, chunk") << false << qint64(0) << qint64(10);
        // Offset 5 with length 100 runs past the end of the 10-byte file.
        QTest::newRow("chunk past the end") << true << qint64(5) << qint64(100);
    }

    void uploadsNothingItCannotRead()
    {
        QFETCH(bool, exists);
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("0123456789");
        }
        server->addFault(FaultRule::answer("/upload-api/abc", 200, "\"ok\""));
        // Reported while the upload is being issued, before anything is sent.
        CorvaneApiClient client;
        Outcome outcome(client);
        client.setChunk(offset, length, 0);
        client.postMultipart(at(*server, "/upload-api/abc"), "/", QString(), "a.txt", path, 0);
        // Checked right after the call with no wait, so the failure was emitted while
        // postMultipart was still running.
        QCOMPARE(outcome.events, QStringList{"failed:500"});
        // A short wait shows that nothing was sent afterwards either.
        QTest::qWait(50);
        QCOMPARE(server->requests().size(), 0);
    }

    void redirectedUploadFails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("data");
        file.close();
        // 307 would keep the method and body, yet an upload does not follow it.
        server->addFault(FaultRule::redirect("/upload-api/abc", "/upload-api/def", 307));
        server->addFault(FaultRule::answer("/upload-api/def", 200, "\"ok\""));
        QCOMPARE(run([&](CorvaneApiClient &client) {
                     client.postMultipart(at(*server, "/upload-api/abc"), "/", QString(), "a.txt",
                                          path, 0);
                 }),
                 QStringLiteral("failed:500"));
        // The redirect target never got the upload.
        QCOMPARE(server->requestsTo("/upload-api/def").size(), 0);
    }

    // A reply that ends before the length it announced is a failure, also
    // when Qt itself finds nothing wrong with it (a chunked body is complete
    // when its last chunk came, whatever the length said).
    void shortBodyIsNotASuccess_data()
    {
        QTest::addColumn<QByteArray>("length");
        QTest::addColumn<QString>("outcome");
        // A 5-byte chunked body against an announced 100 bytes counts as a closed connection,
        // error 2.
        QTest::newRow("shorter than announced") << QByteArray("100") << "network:2:The server has closed the connection";
        QTest::newRow("as announced") << QByteArray("5") << "success:200";
    }

    void shortBodyIsNotASuccess()
    {
        QFETCH(QByteArray, length);
        QFETCH(QString, outcome);
        QTcpServer raw;
        // A plain socket server, since the fake server would not send both length headers.
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        connect(&raw, &QTcpServer::newConnection, &raw, [&raw, length] {
            QTcpSocket *socket = raw.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, length] {
                // Answers only once a read holds the blank line that ends the request headers.
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                // Sends both a Content-Length and a chunked encoding; the chunked body is complete
                // after "hello" and the closing zero chunk.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + length
                              + "\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
            });
        });
        QCOMPARE(run([&](CorvaneApiClient &client) {
                     client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/api2/probe/").arg(raw.serverPort())));
                 }),
                 outcome);
    }

    void loggableUrlHidesAccess_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("api path kept") << "https://h/api2/repos/x/dir/?p=/a"
                                       << "https://h/api2/repos/x/dir/?p=/a";
        // Masked values read "***" and move to the end of the query, after the values that are
        // kept.
        QTest::newRow("token masked") << "https://h/api2/repos/x/download-info/?token=s3cret&a=1"
                                      << "https://h/api2/repos/x/download-info/?a=1&token=***";
        QTest::newRow("upload id masked") << "https://h/api2/repos/x/partial-upload/?p=%2Fa&upload_id=9f&size=3"
                                          << "https://h/api2/repos/x/partial-upload/?p=%2Fa&size=3&upload_id=***";
        QTest::newRow("private share token masked") << "https://h/api2/repos/x/file-priv-share/?t=s3cret"
                                                    << "https://h/api2/repos/x/file-priv-share/?t=***";
        // Under /files/ everything after the port is replaced with "...", query included.
        QTest::newRow("transfer address cut") << "https://h:8082/files/abc/name.txt?x=1"
                                              << "https://h:8082/...";
    }

    void loggableUrlHidesAccess()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(CorvaneApiClient::loggableUrl(QUrl(url)), shown);
    }
};

TOVRIN_TEST_MAIN(TestApiClient)
#include "tst_apiclient.moc"
