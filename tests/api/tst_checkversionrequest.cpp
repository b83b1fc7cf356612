// The version check against the fake server.

#include "common/testmain.h"
#include "requestharness.h"

#include "api-handlers.h"
#include "api/api-client.h"
#include "api/requests/check-version-request.h"
#include "mgr/configmsg.h"

#include <QSysInfo>

using namespace requestharness;

namespace {

// The five fields of the check's answer, in the same order as readsTheAnswer's expected values.
const QStringList Keys{"status", "description", "update_url", "server_version", "update_version"};

int versionHookCalls = 0;

// Counts, then does what the application's hook does.
void onVersionCheck()
{
    // Counts before delegating to the application's hook, so answer499IsTheChecksOwnFailure can
    // show it never ran.
    ++versionHookCalls;
    onApiVersionCheck();
}

} // namespace

class TestCheckVersionRequest : public QObject
{
    Q_OBJECT
    Harness harness;

private slots:
    void initTestCase()
    {
        // The fake server answers the check with these values; asksWithoutTheAccountsToken reads
        // three of them back.
        FakeServerOptions options;
        options.version.status = "Y";
        options.version.description = "Fixes";
        options.version.updateUrl = "https://updates.example/setup.msi";
        options.version.serverVersion = "9.0";
        options.version.updateVersion = "4.8.0";
        harness.start(options);
        // Sets the device type that requests built afterwards put into device_type.
        CorvaneApiClient::setGlobalOptions(nullptr, "PCDRIVER", false);
    }

    void init() { harness.reset(); }

    void asksWithoutTheAccountsToken_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("trailingSlash");
        QTest::newRow("logged in") << true << false;
        QTest::newRow("logged out") << false << false;
        QTest::newRow("server URL with a slash") << false << true;
    }

    void asksWithoutTheAccountsToken()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, trailingSlash);
        // The logged-out row clears the token, and the slash row appends / to the server URL;
        // serverUrl must still report the account URL exactly as given.
        Account account = harness.account();
        if (!loggedIn)
            account.token.clear();
        if (trailingSlash)
            account.url = QUrl(account.url.toString() + "/");

        CheckVersionRequest request(account);
        // Turns off the version headers, which the absence of x-share-client-version confirms
        // below.
        request.setNoVersionHeaders(true);
        QCOMPARE(request.isLoggedOut(), !loggedIn);
        QCOMPARE(request.serverUrl(), account.url.toString());
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);

        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString("GET"));
        const QString platform = QSysInfo::productType();
        // platform_version is productType followed directly by productVersion, with nothing in
        // between.
        QCOMPARE(seen.target,
                 "/api2/check_version/?device_type=PCDRIVER&platform_type=" + platform
                     + "&platform_version=" + platform + QSysInfo::productVersion()
                     + "&client_version=4.7.8.201130");
        // In every row the request carries the fixed apitest::authSecret, whether or not the
        // account has a token.
        QCOMPARE(seen.token, apitest::authSecret);
        QVERIFY(seen.signatureError.isEmpty());
        QVERIFY(!seen.hasHeader("x-share-client-version"));

        const QVariantHash result = outcome.values.at(0).value<QVariantHash>();
        QCOMPARE(result.value("status").toString(), QString("Y"));
        QCOMPARE(result.value("update_url").toString(),
                 QString("https://updates.example/setup.msi"));
        QCOMPARE(result.value("update_version").toString(), QString("4.8.0"));
    }

    void takesTheDeviceTypeInForceWhenBuilt()
    {
        CorvaneApiClient::setGlobalOptions(nullptr, "PC", false);
        // device_type is read when the request is built: the option is switched back before run,
        // yet PC is what gets sent.
        CheckVersionRequest before(harness.account());
        CorvaneApiClient::setGlobalOptions(nullptr, "PCDRIVER", false);
        Harness::run(before);
        QCOMPARE(harness.onlyRequest().queryValue("device_type"), QString("PC"));
    }

    void readsTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("status only")
            << QByteArray(R"({"status": "N"})") << QStringList{"N", "", "", "", ""};
        // Values that are not strings come back as empty strings, but each of the five keys is
        // still present and typed as a string.
        QTest::newRow("not texts")
            << QByteArray(R"({"status": 1, "description": null, "update_url": {}})")
            << QStringList{"", "", "", "", ""};
        // A JSON array is accepted and yields five empty fields; only text that is not JSON fails,
        // with 500.
        QTest::newRow("array") << QByteArray("[]") << QStringList{"", "", "", "", ""};
        QTest::newRow("not json") << QByteArray("ok") << QStringList();
    }

    void readsTheAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, values);
        harness.answer("/api2/check_version/", 200, body);
        CheckVersionRequest request(harness.account());
        const Outcome outcome = Harness::run(request);
        QCOMPARE(outcome.succeeded, !values.isEmpty());
        if (values.isEmpty()) {
            QCOMPARE(outcome.error.httpCode, 500);
            return;
        }
        const QVariantHash result = outcome.values.at(0).value<QVariantHash>();
        QCOMPARE(result.size(), 5);
        for (int i = 0; i < Keys.size(); ++i) {
            QCOMPARE(result.value(Keys[i]).type(), QVariant::String);
            QCOMPARE(result.value(Keys[i]).toString(), values[i]);
        }
    }

    // The check carries no account's token: a 499 answering it is the
    // check's own failure. No hook hears it, so the account stays logged in
    // and no further check starts.
    void answer499IsTheChecksOwnFailure()
    {
        // Saving and reloading the account makes its Token the current account's, so
        // isCurrentAccountToken would accept a request carrying Token.
        configMsg *config = configMsg::instance();
        QVERIFY(config->initDirsAndDb());
        Account account = harness.account();
        QVERIFY(config->saveAccount(account));
        QVERIFY(config->reloadAccounts());
        QCOMPARE(config->currentAccount().token, Token);
        harness.answer("/api2/check_version/", 499, "{}");
        CorvaneApiRequest::setGlobalHandlers(nullptr, nullptr, nullptr, &onVersionCheck, nullptr);
        CorvaneApiRequest::setAccountTokenCheck(isCurrentAccountToken);
        // The check sends authSecret instead of Token, so the 499 is not taken as the current
        // account's and onVersionCheck is never called.
        CheckVersionRequest request(harness.account());
        const Outcome outcome = Harness::run(request);
        QTest::qWait(500); // room for anything that might still go out
        // Handlers and the token check are global, so they are cleared before the checks below to
        // keep later tests free of this setup.
        CorvaneApiRequest::setGlobalHandlers(nullptr, nullptr, nullptr, nullptr, nullptr);
        CorvaneApiRequest::setAccountTokenCheck(nullptr);

        QVERIFY(outcome.failed);
        QCOMPARE(outcome.error.httpCode, 499);
        QCOMPARE(versionHookCalls, 0);
        // A single request in all shows nothing went out after the 499, and the current account's
        // token is unchanged.
        QCOMPARE(harness.server->requests().size(), 1);
        QCOMPARE(config->currentAccount().token, Token);
    }
};

TOVRIN_TEST_MAIN(TestCheckVersionRequest)
#include "tst_checkversionrequest.moc"
