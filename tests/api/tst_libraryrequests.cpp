// Requests that act on a whole library, against the fake server.

#include "common/testmain.h"
#include "requestharness.h"

#include "api/requests/create-default-repo-request.h"
#include "api/requests/create-repo-file-request.h"
#include "api/requests/create-repo-request.h"
#include "api/requests/delete-download-repo-request.h"
#include "api/requests/download-repo-request.h"
#include "api/requests/get-default-repo-request.h"
#include "api/requests/get-one-repo-request.h"
#include "api/requests/list-files-request.h"
#include "api/requests/set-repo-password-request.h"

using namespace requestharness;

namespace {

// Id of the encrypted "Vault" library; init locks it again before every test.
const QString LockedId = "0d9c8b7a-6f5e-4d3c-2b1a-0f9e8d7c6b5a";

// Keeps field names in the order they were sent, duplicates included, so a comparison against a
// QStringList checks both the set and the order of form fields.
QStringList formNames(const RecordedRequest &request)
{
    QStringList names;
    for (const auto &field : request.form)
        names << field.first;
    return names;
}

} // namespace

class TestLibraryRequests : public QObject
{
    Q_OBJECT
    Harness harness;

private slots:
    // The libraries are added once for the whole test case, not before each test; only the
    // signature errors and the Vault lock are reset in init.
    void initTestCase()
    {
        qRegisterMetaType<RepoDownloadInfo>("RepoDownloadInfo");
        harness.start();
        FakeLibrary docs(LibraryId, "Docs");
        docs.makeFolder("/sub", 1600000000);
        docs.writeFile("/a.txt", "a", 1600000000, false);
        harness.server->model().addLibrary(docs);
        FakeLibrary locked(LockedId, "Vault");
        locked.encrypted = true;
        locked.password = "open sesame";
        harness.server->model().addLibrary(locked);
    }

    // Signature errors are cleared so setsALibraryPassword sees only its own, and relocking undoes
    // any unlock left by acceptedPasswordUnlocksTheLibrary.
    void init()
    {
        harness.reset();
        harness.server->clearSignatureErrors();
        harness.server->lockLibrary(LockedId);
    }

    void setsALibraryPassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << "open sesame" << true;
        QTest::newRow("wrong") << "open says me" << false;
        // Only the dialog keeps an empty entry from being sent.
        QTest::newRow("empty") << "" << false;
    }

    // The password must go out wrapped in the single form field "password", differing from what
    // was typed. Whatever happens, the log must contain neither the plain password, the wrapped
    // value, its percent-encoded form nor the account token; the plain-text check is skipped for
    // the empty row, since an empty string is contained in any text.
    void setsALibraryPassword()
    {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        LogCapture log;
        SetRepoPasswordRequest request(harness.account(), LockedId, password);
        const Outcome outcome = Harness::run(request);

        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString("POST"));
        QCOMPARE(seen.path, "/api2/repos/" + LockedId + "/");
        QCOMPARE(formNames(seen), QStringList{"password"});
        const QString wrapped = seen.formValue("password");
        QVERIFY(!wrapped.isEmpty());
        QVERIFY(wrapped != password);
        // The server could unwrap it, so a wrong password is the only reason to refuse.
        QVERIFY(harness.server->signatureErrors().isEmpty());
        QCOMPARE(outcome.succeeded, accepted);
        if (!accepted)
            QCOMPARE(outcome.error.httpCode, 400);
        if (!password.isEmpty())
            QVERIFY(!log.text().contains(password));
        QVERIFY(!log.text().contains(wrapped));
        QVERIFY(!log.text().contains(QUrl::toPercentEncoding(wrapped)));
        QVERIFY(!log.text().contains(Token));
    }

    // Listing the locked library only succeeds once the accepted password has unlocked it.
    void acceptedPasswordUnlocksTheLibrary()
    {
        SetRepoPasswordRequest password(harness.account(), LockedId, "open sesame");
        QVERIFY(Harness::run(password).succeeded);
        ListFilesRequest listing(harness.account(), LockedId, "/", 0, 1000, 0);
        QVERIFY(Harness::run(listing, "success3").succeeded);
    }

    // Two requests with the same password must send different wrapped values, so the wrapping is
    // not a fixed function of the password alone.
    void passwordIsWrappedAnewForEachRequest()
    {
        SetRepoPasswordRequest first(harness.account(), LockedId, "open sesame");
        Harness::run(first);
        SetRepoPasswordRequest second(harness.account(), LockedId, "open sesame");
        Harness::run(second);
        const QList<RecordedRequest> seen = harness.server->requests();
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen[0].formValue("password") != seen[1].formValue("password"));
    }

    // Null and empty differ: a null QString omits passwd and makes a plain library, while an empty
    // string still sends passwd and asks for an encrypted one.
    void createsALibrary_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("null: plain library") << QString() << QStringList{"name", "desc"};
        QTest::newRow("empty: encrypted") << QString("") << QStringList{"name", "desc", "passwd"};
        QTest::newRow("given: encrypted")
            << QString("s3cret") << QStringList{"name", "desc", "passwd"};
    }

    // The body starts with name then desc, "Q&A" becoming Q%26A and "für alle" f%C3%BCr%20alle.
    // The reply's user_id maps to ownerId and secret_level to secretLevel in the ServerRepo.
    void createsALibrary()
    {
        QFETCH(QString, password);
        QFETCH(QStringList, fields);
        harness.answer("/api2/repos/", 200,
                       R"({"repo_id": "new-id", "repo_name": "Q&A", "encrypted": true,
                           "user_id": 7, "secret_level": 3})");
        LogCapture log;
        CreateRepoRequest request(harness.account(), "Q&A", "für alle", password);
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);

        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString("POST"));
        QCOMPARE(formNames(seen), fields);
        QCOMPARE(seen.formValue("name"), QString("Q&A"));
        QCOMPARE(seen.formValue("desc"), QString("für alle"));
        QVERIFY(seen.body.startsWith("name=Q%26A&desc=f%C3%BCr%20alle"));
        if (!password.isEmpty()) {
            QVERIFY(seen.formValue("passwd") != password);
            QVERIFY(!log.text().contains(password));
        }

        const ServerRepo repo = outcome.values.at(0).value<ServerRepo>();
        QCOMPARE(repo.id, QString("new-id"));
        QCOMPARE(repo.name, QString("Q&A"));
        QVERIFY(repo.encrypted);
        QCOMPARE(repo.ownerId, qint64(7));
        QCOMPARE(repo.secretLevel, 3);
    }

    // The secret level 2 is sent in the query next to reloaddir=false, the body is just
    // operation=create, and a successful creation yields an empty string as its first value.
    void createsAnEmptyFile()
    {
        CreateRepoFileRequest request(harness.account(), "/sub/new file.txt", LibraryId, 2);
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);
        QCOMPARE(outcome.values.at(0).toString(), QString());

        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString("POST"));
        QCOMPARE(seen.target,
                 "/api2/repos/" + LibraryId
                     + "/file/?p=%2Fsub%2Fnew%20file.txt&secret_level=2&reloaddir=false");
        QCOMPARE(seen.body, QByteArray("operation=create"));
        QVERIFY(harness.server->model().exists(LibraryId, "/sub/new file.txt"));
    }

    // Stricter than the file-operation rule: the body must be exactly "success", so a trailing
    // blank or surrounding quotes fail, while any JSON object or array still passes.
    void fileCreationAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the word") << QByteArray("success") << true;
        QTest::newRow("the word and a blank") << QByteArray("success ") << false;
        QTest::newRow("the word quoted") << QByteArray("\"success\"") << false;
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("array") << QByteArray("[1]") << true;
        QTest::newRow("number") << QByteArray("1") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void fileCreationAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        harness.answer("/api2/repos/" + LibraryId + "/file/", 200, body);
        CreateRepoFileRequest request(harness.account(), "/b.txt", LibraryId, -1);
        const Outcome outcome = Harness::run(request);
        QCOMPARE(outcome.succeeded, accepted);
        QCOMPARE(outcome.failed, !accepted);
        if (!accepted)
            QCOMPARE(outcome.error.httpCode, 500);
    }

    // The expected counts match the one folder "/sub" and the one file "/a.txt" added in
    // initTestCase.
    void readsOneLibrary()
    {
        GetOneRepoRequest request(harness.account(), LibraryId);
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);
        QCOMPARE(harness.onlyRequest().target, "/api2/repos/" + LibraryId + "/");
        const ServerRepo repo = outcome.values.at(0).value<ServerRepo>();
        QCOMPARE(repo.id, LibraryId);
        QCOMPARE(repo.name, QString("Docs"));
        QCOMPARE(repo.dirCount, 1);
        QCOMPARE(repo.fileCount, 1);
        QCOMPARE(repo.secretLevel, -1);
    }

    // In the sparse row, "encrypted": 0 reads as false and the missing enc_version reads as 1.
    void readsDownloadInformation_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("encVersion");
        QTest::newRow("full") << QByteArray(R"({
            "repo_id": "r1", "repo_name": "Docs", "token": "sync-tok-1",
            "relay_addr": "elsewhere.example", "relay_port": "443", "encrypted": true,
            "enc_version": 2, "magic": "m4g1c", "random_key": "r4nd0mk3y", "repo_version": 1,
            "email": "a@example.com", "user_id": 7})") << true << 2;
        QTest::newRow("sparse") << QByteArray(R"({"encrypted": 0})") << false << 1;
    }

    // The reply's relay address and port are not used. For the encrypted row, token, random key
    // and user id must be read, and none of the token, random key or magic may reach the log.
    void readsDownloadInformation()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, encrypted);
        QFETCH(int, encVersion);
        harness.answer("/api2/repos/" + LibraryId + "/download-info/", 200, body);
        LogCapture log;
        DownloadRepoRequest request(harness.account(), LibraryId);
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);
        QCOMPARE(harness.onlyRequest().method, QString("GET"));

        const RepoDownloadInfo info = outcome.values.at(0).value<RepoDownloadInfo>();
        QCOMPARE(info.encrypted, encrypted);
        QCOMPARE(info.enc_version, encVersion);
        // Always the server the account talks to, whatever the reply names.
        QCOMPARE(info.relay_addr, harness.server->url().toString());
        if (encrypted) {
            QCOMPARE(info.token, QString("sync-tok-1"));
            QCOMPARE(info.random_key, QString("r4nd0mk3y"));
            QCOMPARE(info.user_id, qint64(7));
            for (const char *secret : {"sync-tok-1", "r4nd0mk3y", "m4g1c"})
                QVERIFY2(!log.text().contains(secret), secret);
        }
    }

    // The answer body is never read, so any 200 reply succeeds; the token containing "&repo_id="
    // must stay one token value and not add a second repo_id.
    void dropsADownloadToken()
    {
        harness.answer("/api2/repo/token/", 200, "not read");
        DeleteDownloadRepoRequest request(harness.account(), LibraryId, "t0k&repo_id=other");
        QVERIFY(Harness::run(request).succeeded);
        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString("DELETE"));
        // A value from outside stays one value.
        QCOMPARE(seen.query, (TextPairs{{"repo_id", LibraryId}, {"token", "t0k&repo_id=other"}}));
    }

    // A reply succeeds only with an "exists" key: exists true, or a repo_id, counts as existing;
    // exists false with need_guide succeeds as not existing; exists false with neither flag nor id
    // fails, and a missing "exists" fails even when an id is present.
    void readsTheDefaultLibrary_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("repoId");
        QTest::newRow("needs a guide")
            << QByteArray(R"({"exists": false, "need_guide": true})") << true << false << "";
        QTest::newRow("exists") << QByteArray(R"({"exists": true, "repo_id": "d1"})") << true
                                << true << "d1";
        QTest::newRow("neither flag, with id")
            << QByteArray(R"({"exists": false, "repo_id": "d2"})") << true << true << "d2";
        QTest::newRow("neither flag, no id")
            << QByteArray(R"({"exists": false})") << false << false << "";
        QTest::newRow("no exists")
            << QByteArray(R"({"need_guide": true, "repo_id": "d3"})") << false << false << "";
        QTest::newRow("not json") << QByteArray("exists") << false << false << "";
    }

    void readsTheDefaultLibrary()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, succeeds);
        QFETCH(bool, exists);
        QFETCH(QString, repoId);
        harness.answer("/api2/default-repo/", 200, body);
        GetDefaultRepoRequest request(harness.account());
        const Outcome outcome = Harness::run(request);
        QCOMPARE(harness.onlyRequest().method, QString("GET"));
        QCOMPARE(outcome.succeeded, succeeds);
        if (succeeds) {
            QCOMPARE(outcome.values.at(0).toBool(), exists);
            QCOMPARE(outcome.values.at(1).toString(), repoId);
        } else {
            QCOMPARE(outcome.error.httpCode, 500);
        }
    }

    void createsTheDefaultLibrary_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("repoId");
        QTest::newRow("id") << QByteArray(R"({"repo_id": "d9"})") << "d9";
        QTest::newRow("no id") << QByteArray("{}") << "";
        QTest::newRow("not json") << QByteArray("ok") << "";
    }

    // The POST goes out with an empty body, and success depends only on a non-empty repo_id in the
    // reply; a reply without one, JSON or not, fails with 500.
    void createsTheDefaultLibrary()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, repoId);
        harness.answer("/api2/default-repo/", 200, body);
        CreateDefaultRepoRequest request(harness.account());
        const Outcome outcome = Harness::run(request);
        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString("POST"));
        QVERIFY(seen.body.isEmpty());
        QCOMPARE(outcome.succeeded, !repoId.isEmpty());
        if (outcome.succeeded)
            QCOMPARE(outcome.values.at(0).toString(), repoId);
        else
            QCOMPARE(outcome.error.httpCode, 500);
    }

    // The same truncated JSON sent to three requests that read a JSON object must make each of
    // them fail with 500 instead of yielding partial values.
    void unreadableMapRepliesFailWith500()
    {
        const QByteArray broken = "{\"repo_id\": ";
        harness.answer("/api2/repos/" + LibraryId + "/download-info/", 200, broken);
        DownloadRepoRequest download(harness.account(), LibraryId);
        QCOMPARE(Harness::run(download).error.httpCode, 500);

        harness.answer("/api2/repos/" + LibraryId + "/", 200, broken);
        GetOneRepoRequest one(harness.account(), LibraryId);
        QCOMPARE(Harness::run(one).error.httpCode, 500);

        harness.answer("/api2/repos/", 200, broken);
        CreateRepoRequest create(harness.account(), "n", "d", QString());
        QCOMPARE(Harness::run(create).error.httpCode, 500);
    }
};

TOVRIN_TEST_MAIN(TestLibraryRequests)
#include "tst_libraryrequests.moc"
