// The request base: sending by method, the status hooks, aborting, and replies
// that are not JSON, through a small request class against the fake server.

#include "api/api-request.h"
#include "common/apitestsupport.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "fakeserver.h"
#include "utils/utils.h"

#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Token that ProbeRequest sends unless told otherwise; currentToken starts equal to it, so by
// default every probe counts as the current account's.
const QString probeToken = QStringLiteral("6c1f0e2d9b8a47563e2d1c0b9a8f7e6d5c4b3a21");
QString currentToken = probeToken; // as the account check sees it

// Reads any JSON object reply into a map.
class ProbeRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // As the current account's request: its refusals reach the hooks.
    ProbeRequest(const QUrl &url, int method, const QString &token = probeToken)
        : CorvaneApiRequest(url, method, token)
    {
    }

signals:
    // Emitted with the reply's top-level object converted to a map; record logs only its keys.
    void success(QVariantMap map);

protected slots:
    // Replaces the base's success path: a body that does not parse becomes makeJsonError, an HTTP
    // 500, sent through the base's failed signal, which is what unreadableRepliesFailWith500
    // expects.
    void requestSuccess(QNetworkReply &reply) override
    {
        json_error_t error;
        json_t *root = parseReplyJson(reply, &error);
        if (!root) {
            emit failed(ApiError::makeJsonError());
            return;
        }
        const QVariantMap map = jsonObjectToMap(root);
        // The parsed root is released before emitting, so a slot that deletes the request leaves
        // nothing for this method to touch afterwards.
        json_decref(root);
        emit success(map);
    }
};

// What the hooks and the request reported, in order.
QStringList events;
// What repoPasswordHook returns; init resets it to -1, and the tests that expect a resend set it
// to 0.
int repoPasswordAnswer = -1;
// When set, runs inside the hook so a test can act on the request while the hook is on the stack,
// by aborting it or spinning a nested event loop.
std::function<void()> duringRepoPassword;

// Logs the repo id it was given, which is empty when the 468 body had none, as in the row 468
// without an id.
int repoPasswordHook(QString repoId)
{
    events << "hook468:" + repoId;
    if (duringRepoPassword)
        duringRepoPassword();
    return repoPasswordAnswer;
}
void verifyHook() { events << "hook495"; }
void tokenHook() { events << "hook401"; }
void versionHook() { events << "hook499"; }
void accessHook() { events << "hook403"; }

// Passed to setAccountTokenCheck: a request's token counts as the current account's only when it
// equals currentToken.
bool isCurrentToken(const QString &token)
{
    return token == currentToken;
}

// Registers all five hooks at once, or clears all five with nulls, so statusHooks can run each
// status both with and without hooks.
void installHooks(bool on)
{
    if (on)
        CorvaneApiRequest::setGlobalHandlers(repoPasswordHook, verifyHook, tokenHook, versionHook,
                                             accessHook);
    else
        CorvaneApiRequest::setGlobalHandlers(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Appends one event per signal: HTTP failures as failed:<status>, other failures as network:<Qt
// error number>:<text>, successes as success:<comma-joined keys>.
void record(ProbeRequest *request)
{
    QObject::connect(request, &CorvaneApiRequest::failed, [](const ApiError &error) {
        if (error.kind == ApiError::Http)
            events << QStringLiteral("failed:%1").arg(error.httpCode);
        else
            events << QStringLiteral("network:%1:%2").arg(int(error.networkError)).arg(error.errorText);
    });
    QObject::connect(request, &ProbeRequest::success,
                     [](const QVariantMap &map) { events << "success:" + map.keys().join(','); });
}

} // namespace

class TestApiRequest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> server;

    QUrl at(const QString &path) const { return QUrl(server->url().toString() + path); }

    // The probe answers {} only once let go, so that it can be dropped on the way.
    void answerWhenLetGo()
    {
        // A held request gets no answer until releaseHeld; the status and body set here are what
        // it answers with then.
        FaultRule held = FaultRule::hold("/api2/probe/");
        held.status = 200;
        held.body = "{}";
        server->addFault(held);
    }

    // Sends a probe and waits until the server has it.
    bool sentAndHeld(ProbeRequest &request)
    {
        request.send();
        // Returns false if the probe never reached the server within the wait, so callers QVERIFY
        // it before aborting or deleting.
        return QTest::qWaitFor([this] { return !server->requestsTo("/api2/probe/").isEmpty(); },
                               waits::kSucceedsMs);
    }

    // Lets the held probe go, and waits until a request sent after it the
    // same way has its answer: what the first could still report has come.
    void settle(int method = CorvaneApiRequest::Get)
    {
        // The second request goes to another path with its own answer rule, so it is never held
        // and never counts among the /api2/probe/ requests.
        server->releaseHeld();
        server->addFault(FaultRule::answer("/api2/after/", 200, "{}"));
        ProbeRequest after(at("/api2/after/"), method);
        bool answered = false;
        QObject::connect(&after, &ProbeRequest::success, [&] { answered = true; });
        QObject::connect(&after, &CorvaneApiRequest::failed, [&] { answered = true; });
        after.send();
        QVERIFY(QTest::qWaitFor([&] { return answered; }, waits::kSucceedsMs));
    }

    // Sends a probe and waits until it has reported.
    QString exchange(ProbeRequest &request)
    {
        record(&request);
        request.send();
        // Waits for the first final event only; hook events that come before it don't end the
        // wait.
        const bool reported =
            QTest::qWaitFor([] { return !events.filter(QRegularExpression("^(failed|success)")).isEmpty(); },
                            waits::kSucceedsMs);
        // The short extra wait catches what follows the final event, such as hook495 or hook401,
        // which statusHooks expects after the failure.
        QTest::qWait(20);
        // The prefix makes a timeout visible in the QCOMPARE output together with whatever events
        // did arrive.
        if (!reported)
            return "not reported: " + events.join('|');
        return events.join('|');
    }

private slots:
    void initTestCase()
    {
        // The fake server starts once for all tests; init clears its rules and records before each
        // one.
        apitest::useServerSecrets();
        server = std::make_unique<FakeServer>(apitest::serverOptions());
        QVERIFY(server->start());
        apitest::trustServer(*server);
    }

    void init()
    {
        // Hooks, the token check, currentToken and events are globals shared by every test, so
        // each test starts from the same state whatever the last one changed.
        server->clearFaults();
        server->clearRequests();
        events.clear();
        repoPasswordAnswer = -1;
        duringRepoPassword = nullptr;
        currentToken = probeToken;
        installHooks(true);
        CorvaneApiRequest::setAccountTokenCheck(isCurrentToken);
    }

    void sendsFormParametersByMethod_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QByteArray>("body");
        // Expected wire form of the three parameters below: the already encoded a%26b%2Bc passes
        // as is, the space in x y+z becomes %20 while + stays, and é goes out as its UTF-8 bytes
        // %C3%A9.
        const QByteArray form = "username=a%26b%2Bc&text=x%20y+z&name=%C3%A9";
        QTest::newRow("post form") << int(CorvaneApiRequest::PostForm) << "POST" << form;
        QTest::newRow("put form") << int(CorvaneApiRequest::PutForm) << "PUT" << form;
        // Get, GetJson and Delete send no body, and the check below shows the parameters don't
        // move into the query either.
        QTest::newRow("get") << int(CorvaneApiRequest::Get) << "GET" << QByteArray();
        QTest::newRow("get json") << int(CorvaneApiRequest::GetJson) << "GET" << QByteArray();
        QTest::newRow("delete") << int(CorvaneApiRequest::Delete) << "DELETE" << QByteArray();
    }

    void sendsFormParametersByMethod()
    {
        QFETCH(int, method);
        QFETCH(QString, verb);
        QFETCH(QByteArray, body);
        server->addFault(FaultRule::answer("/api2/probe/", 200, "{\"ok\":1}"));
        ProbeRequest request(at("/api2/probe/"), method);
        // A value the request encoded itself passes unchanged; others follow Qt's query rules.
        request.addFormParam("username", QString::fromLatin1(percentEncode("a&b+c")));
        request.addFormParam("text", "x y+z");
        request.addFormParam("name", QStringLiteral("é"));
        QCOMPARE(exchange(request), QStringLiteral("success:ok"));
        const RecordedRequest r = server->requestsTo("/api2/probe/").value(0);
        QCOMPARE(r.method, verb);
        // For every method the form goes only in the body, never in the query.
        QCOMPARE(r.body, body);
        QVERIFY(r.query.isEmpty());
        QCOMPARE(server->signatureErrors(), QStringList());
    }

    void statusHooks_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hooks");
        QTest::addColumn<QString>("expected");
        const QByteArray denied = "{\"detail\":\"system access be denied.\"}";
        const QByteArray locked = "{\"repo_id\":\"lib-1\",\"error_msg\":\"locked\"}";
        // The expected strings fix the order per status: 495 and 401 report failed before their
        // hook, while 403 with the denied detail, 499 and 468 call the hook first.
        QTest::newRow("495") << 495 << QByteArray() << true << "failed:495|hook495";
        QTest::newRow("401") << 401 << QByteArray() << true << "failed:401|hook401";
        QTest::newRow("403 denied") << 403 << denied << true << "hook403|failed:403";
        // A 403 whose body lacks that detail text reaches no hook.
        QTest::newRow("403 other") << 403 << QByteArray("{}") << true << "failed:403";
        QTest::newRow("499") << 499 << QByteArray() << true << "hook499|failed:499";
        QTest::newRow("468 refused") << 468 << locked << true << "hook468:lib-1|failed:468";
        QTest::newRow("468 without an id") << 468 << QByteArray("{}") << true << "hook468:|failed:468";
        // A 468 body that is not JSON yields no repo id, and then no hook runs at all.
        QTest::newRow("468 not json") << 468 << QByteArray("locked") << true << "failed:468";
        QTest::newRow("500") << 500 << QByteArray() << true << "failed:500";
        // With the hooks cleared, every status ends as a plain failure.
        QTest::newRow("495, no hooks") << 495 << QByteArray() << false << "failed:495";
        QTest::newRow("401, no hooks") << 401 << QByteArray() << false << "failed:401";
        QTest::newRow("403, no hooks") << 403 << denied << false << "failed:403";
        QTest::newRow("499, no hooks") << 499 << QByteArray() << false << "failed:499";
        QTest::newRow("468, no hooks") << 468 << locked << false << "failed:468";
    }

    void statusHooks()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, hooks);
        QFETCH(QString, expected);
        installHooks(hooks);
        server->addFault(FaultRule::answer("/api2/probe/", status, body));
        ProbeRequest request(at("/api2/probe/"), CorvaneApiRequest::Get);
        QCOMPARE(exchange(request), expected);
    }

    void acceptedPasswordSendsAgain()
    {
        // A 0 from the hook makes the request send itself once more; the 468 rule answers only one
        // time, so the resend meets the 200 rule.
        repoPasswordAnswer = 0;
        FaultRule locked = FaultRule::answer("/api2/probe/", 468, "{\"repo_id\":\"lib-1\"}");
        locked.times = 1;
        server->addFault(locked);
        server->addFault(FaultRule::answer("/api2/probe/", 200, "{\"ok\":1}"));
        ProbeRequest request(at("/api2/probe/"), CorvaneApiRequest::PostForm);
        request.addFormParam("name", "a b");
        QCOMPARE(exchange(request), QStringLiteral("hook468:lib-1|success:ok"));
        const QList<RecordedRequest> seen = server->requestsTo("/api2/probe/");
        QCOMPARE(seen.size(), 2);
        // The resend carries the same form body as the first send.
        QCOMPARE(seen[1].body, QByteArray("name=a%20b"));
        QCOMPARE(server->signatureErrors(), QStringList());
    }

    void abortingReportsTheCancelOnce()
    {
        answerWhenLetGo();
        ProbeRequest request(at("/api2/probe/"), CorvaneApiRequest::Get);
        record(&request);
        QVERIFY(sentAndHeld(request));
        // abort reports network error 5, Qt's OperationCanceledError, with the text Connection
        // canceled.
        request.abort();
        // Reported from inside abort itself.
        QCOMPARE(events, QStringList{"network:5:Connection canceled"});
        // After the held answer is released and has had time to arrive, no second event has been
        // added.
        settle();
        QCOMPARE(events.size(), 1);
    }

    // Owners may delete a request in its failed slot, also the failure that
    // abort reports from inside itself.
    void abortedRequestDeletedInItsFailedSlot()
    {
        answerWhenLetGo();
        auto *request = new ProbeRequest(at("/api2/probe/"), CorvaneApiRequest::Get);
        QPointer<ProbeRequest> alive(request);
        record(request);
        // The delete happens while abort is still on the stack; alive turns null once the object
        // is gone, and the released answer adds no event.
        QObject::connect(request, &CorvaneApiRequest::failed, [request] { delete request; });
        QVERIFY(sentAndHeld(*request));
        request->abort();
        QVERIFY(alive.isNull());
        QCOMPARE(events, QStringList{"network:5:Connection canceled"});
        settle();
        QCOMPARE(events.size(), 1);
    }

    void abortingAFinishedRequestReportsNothing()
    {
        server->addFault(FaultRule::answer("/api2/probe/", 200, "{}"));
        ProbeRequest request(at("/api2/probe/"), CorvaneApiRequest::Get);
        // The event is success: with nothing after the colon because {} has no keys.
        QCOMPARE(exchange(request), QStringLiteral("success:"));
        // An abort after the end stays silent: events keeps its single entry.
        request.abort();
        settle();
        QCOMPARE(events.size(), 1);
    }

    void abortedDuringTheHookIsNotSentAgain()
    {
        repoPasswordAnswer = 0;
        server->addFault(FaultRule::answer("/api2/probe/", 468, "{\"repo_id\":\"lib-1\"}"));
        ProbeRequest request(at("/api2/probe/"), CorvaneApiRequest::Get);
        // Aborting from inside the 468 hook stops the resend even though the hook answered 0; no
        // failure is reported, so events hold only the hook's entry and the server saw one
        // request.
        duringRepoPassword = [&request] { request.abort(); };
        record(&request);
        request.send();
        TRY_VERIFY(!events.isEmpty());
        settle();
        QCOMPARE(events, QStringList{"hook468:lib-1"});
        QCOMPARE(server->requestsTo("/api2/probe/").size(), 1);
    }

    void deletedInFlightReportsNothing()
    {
        answerWhenLetGo();
        auto *request = new ProbeRequest(at("/api2/probe/"), CorvaneApiRequest::Get);
        record(request);
        QVERIFY(sentAndHeld(*request));
        // Deleted before its answer arrives, the request never reports the released answer.
        delete request;
        settle();
        QCOMPARE(events, QStringList());
    }

    // A refusal of a request whose token is no longer the current account's
    // (an earlier login's, another account's) is the request's own failure.
    void hooksHearOnlyTheCurrentAccountsRequests_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("495") << 495 << QByteArray();
        QTest::newRow("401") << 401 << QByteArray();
        QTest::newRow("403 denied") << 403 << QByteArray("{\"detail\":\"system access be denied.\"}");
        QTest::newRow("499") << 499 << QByteArray();
        QTest::newRow("468") << 468 << QByteArray("{\"repo_id\":\"lib-1\"}");
    }
    void hooksHearOnlyTheCurrentAccountsRequests()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // The probe still sends probeToken, which now differs from currentToken, so isCurrentToken
        // returns false and no hook runs; each status comes back as a bare failure.
        currentToken = QStringLiteral("a-later-login-token");
        server->addFault(FaultRule::answer("/api2/probe/", status, body));
        ProbeRequest request(at("/api2/probe/"), CorvaneApiRequest::Get);
        QCOMPARE(exchange(request), QStringLiteral("failed:%1").arg(status));
    }

    // The hook's dialog runs an event loop in which the owner drops the request.
    void droppedWhileTheHookRuns_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("468") << 468 << QByteArray("{\"repo_id\":\"lib-1\"}");
        QTest::newRow("499") << 499 << QByteArray();
    }

    void droppedWhileTheHookRuns()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        repoPasswordAnswer = 0;
        server->addFault(FaultRule::answer("/api2/probe/", status, body));
        QPointer<ProbeRequest> request = new ProbeRequest(at("/api2/probe/"), CorvaneApiRequest::Get);
        // Stands in for a modal dialog: a nested loop that ends when the request is destroyed, or
        // after the long wait if it never is.
        duringRepoPassword = [&request] {
            QEventLoop dialog;
            QObject::connect(request, &QObject::destroyed, &dialog, &QEventLoop::quit);
            // deleteLater runs inside the nested loop, so the request is gone before the hook
            // returns to the request's code.
            QTimer::singleShot(10, request, &QObject::deleteLater);
            QTimer::singleShot(waits::kSucceedsMs, &dialog, &QEventLoop::quit);
            dialog.exec();
        };
        // The fourth handler, the one a 499 calls, runs the same dialog, so both rows drop the
        // request while a hook runs.
        CorvaneApiRequest::setGlobalHandlers(repoPasswordHook, verifyHook, tokenHook,
                                             [] { duringRepoPassword(); }, accessHook);
        record(request);
        request->send();
        // Once dropped, the request reports no failure and is not sent again.
        TRY_VERIFY(request.isNull());
        settle();
        QVERIFY(!events.join('|').contains("failed"));
        QCOMPARE(server->requestsTo("/api2/probe/").size(), 1);
    }

    void unreadableRepliesFailWith500_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("Service unavailable");
        QTest::newRow("cut object") << QByteArray("{\"name\":");
        QTest::newRow("cut array") << QByteArray("[1,");
        QTest::newRow("trailing garbage") << QByteArray("{\"a\":1} x");
        // Nine bytes: a whole object, a NUL, then a stray brace.
        QTest::newRow("nul inside") << QByteArray("{\"a\":1}\0{", 9);
        // 5000 opening brackets and nothing closing them, which must fail like the other rows.
        QTest::newRow("deep nesting") << QByteArray(5000, '[');
    }

    void unreadableRepliesFailWith500()
    {
        QFETCH(QByteArray, body);
        server->addFault(FaultRule::answer("/api2/probe/", 200, body));
        ProbeRequest request(at("/api2/probe/"), CorvaneApiRequest::Get);
        QCOMPARE(exchange(request), QStringLiteral("failed:500"));
    }

    void uploadOfAMissingFileFailsDuringSend()
    {
        ProbeRequest request(at("/upload-api/abc"), CorvaneApiRequest::PostMultipart);
        // The file named lies under the home directory, where the test expects it not to exist.
        request.setUploadFile("/", "gone.txt", QDir::home().filePath("gone.txt"), 0);
        request.setChunk(0, 10, 10);
        record(&request);
        request.send();
        // The failure comes synchronously inside send, before any event loop runs, as an HTTP 500.
        QCOMPARE(events, QStringList{"failed:500"});
        QTest::qWait(50);
        // The server saw nothing, so the request failed before any connection was made.
        QCOMPARE(server->requests().size(), 0);
    }

    void pathIdKeepsAnIdInOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("library id") << "3c1d9e7a-0b2f-4c6d-8e5a-1f2b3c4d5e6f"
                                    << "3c1d9e7a-0b2f-4c6d-8e5a-1f2b3c4d5e6f";
        QTest::newRow("commit id") << "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b"
                                   << "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b";
        // pathId encodes the id and then encodes its % signs again: / becomes %2F, then %252F.
        QTest::newRow("slash") << "a/b" << "a%252Fb";
        QTest::newRow("query and fragment") << "x?y#z" << "x%253Fy%2523z";
        // Dots are encoded too, so .. cannot act as a dot segment after a single decoding.
        QTest::newRow("dot segment") << ".." << "%252E%252E";
        QTest::newRow("climbing") << "../../auth-token"
                                  << "%252E%252E%252F%252E%252E%252Fauth-token";
        // A % already in the id gets the same double treatment: %2F becomes %252F, then %25252F.
        QTest::newRow("escape") << "%2F" << "%25252F";
    }

    void pathIdKeepsAnIdInOneSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, encoded);
        QCOMPARE(CorvaneApiRequest::pathId(id), encoded);
        // A prefix rule answers every path under /api2/repos/, whatever the encoded id looks like.
        server->addFault(FaultRule::answer("/api2/repos/", 200, "{}", FaultRule::Match::Prefix));
        ProbeRequest request(QUrl(server->url().toString() + "/api2/repos/"
                                      + CorvaneApiRequest::pathId(id) + "/dir/?p=%2F",
                                  QUrl::TolerantMode),
                             CorvaneApiRequest::Get);
        QCOMPARE(exchange(request), QStringLiteral("success:"));
        const QString path = server->requests().value(0).path;
        QVERIFY2(path.startsWith("/api2/repos/") && path.endsWith("/dir/"), qPrintable(path));
        // Five slashes, the leading one and those after api2, repos, the id and dir, show the id
        // stayed a single segment at the server.
        QCOMPARE(path.count('/'), 5);
    }
};

TOVRIN_TEST_MAIN(TestApiRequest)
#include "tst_apirequest.moc"
