// Item details, histories, the default library and security levels against the fake server.

#include "common/testmain.h"
#include "requestharness.h"

#include "api/requests/default-repo-request.h"
#include "api/requests/file-history-request.h"
#include "api/requests/file-re-set-secret-level-request.h"
#include "api/requests/get-dir-detail-request.h"
#include "api/requests/get-file-detail-request.h"
#include "api/requests/repo-history-request.h"

#include <functional>

using namespace requestharness;

namespace {

// The mtime every detail row expects whenever the reply gives no time the reader accepts: a
// missing latest_modify, one with a T separator, or one before 1970 or after 2106.
const qint64 UnknownTime = 4294967295LL;

} // namespace

// Each test drives one request class against the fake server held by harness, then checks the
// method, target, headers or body the server recorded and the values the request emitted in its
// Outcome.
class TestDetailRequests : public QObject
{
    Q_OBJECT
    Harness harness;

private slots:
    void initTestCase()
    {
        // The server writes its wall-clock time; a reader that took it as UTC
        // would be eight hours off here.
        testenv::useTimeZone("CST-8");
        // Registering the vector under this exact name lets it travel as a QVariant and as a
        // queued signal argument; the history tests unpack it with
        // value<std::vector<HistoryInfo>>().
        qRegisterMetaType<std::vector<HistoryInfo>>("std::vector<HistoryInfo>");
        // The server must be running before the library is added to its model below, and every
        // test in this class reads this one library.
        harness.start();
        // One library: /pics holds the folder /pics/2020 and two files, so readsAFoldersDetail
        // expects one folder and two files; "a b.png" holds five bytes, which readsAFilesDetail
        // reads back as size 5.
        FakeLibrary docs(LibraryId, "Docs");
        docs.makeFolder("/pics", 1600000000);
        docs.makeFolder("/pics/2020", 1600000000);
        docs.writeFile("/pics/a b.png", "12345", 1606723200, false);
        docs.writeFile("/pics/c.png", "1", 1606723200, false);
        harness.server->model().addLibrary(docs);
    }

    // QtTest calls init before every test function and every data row, so each one starts from a
    // reset harness.
    void init() { harness.reset(); }

    void readsAFilesDetail()
    {
        // The space and slashes in the path must reach the server percent-encoded: "/pics/a b.png"
        // becomes p=%2Fpics%2Fa%20b.png in the target checked below.
        GetFileDetailRequest request(harness.account(), LibraryId, "/pics/a b.png");
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);
        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString("GET"));
        QCOMPARE(seen.target, "/api2/repos/" + LibraryId + "/file/detail/?p=%2Fpics%2Fa%20b.png");
        const ListFilesInfo info = outcome.values.at(0).value<ListFilesInfo>();
        QCOMPARE(info.name, QString("a b.png"));
        QCOMPARE(info.size, qint64(5));
        QCOMPARE(info.mtime, qint64(1606723200));
        // The file was written with the last writeFile argument false, and its detail reports
        // secretLevel -1.
        QCOMPARE(info.secretLevel, -1);
    }

    void readsAFoldersDetail()
    {
        GetDirDetailRequest request(harness.account(), LibraryId, "/pics");
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);
        // Only the path goes in the query; the name comes back as the last segment "pics", not the
        // full path.
        QCOMPARE(harness.onlyRequest().target,
                 "/api2/repos/" + LibraryId + "/dir/detail/?p=%2Fpics");
        const ListFilesInfo info = outcome.values.at(0).value<ListFilesInfo>();
        QCOMPARE(info.name, QString("pics"));
        QCOMPARE(info.dirCount, 1);
        QCOMPARE(info.fileCount, 2);
    }

    // Each row replaces the server's reply with its body and lists the name, size and mtime the
    // reader should produce; rows with nothing readable expect an empty name, 0 and UnknownTime
    // rather than a failure.
    void readsDetailReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("mtime");

        const qint64 lateNovember = 1606694400; // 2020-11-30 08:00:00 at UTC+8
        // Read as local time in CST-8, 08:00 on 30 November is 00:00 UTC, which gives 1606694400;
        // a reader taking the text as UTC would give 1606723200, which is 28800 seconds later.
        QTest::newRow("local wall-clock time")
            << QByteArray(R"({"data": {"name": "a.txt", "size": 12,
                                       "latest_modify": "2020-11-30 08:00:00"}})")
            << "a.txt" << qint64(12) << lateNovember;
        // A size sent as the string "12" still reads as 12.
        QTest::newRow("size as digits")
            << QByteArray(R"({"data": {"name": "a.txt", "size": "12",
                                       "latest_modify": "2020-11-30 08:00:00"}})")
            << "a.txt" << qint64(12) << lateNovember;
        // With a T between date and time the text is not taken as a time, so mtime falls back to
        // UnknownTime, and the size, which is absent here, reads 0.
        QTest::newRow("T between date and time")
            << QByteArray(R"({"data": {"name": "a.txt", "latest_modify": "2020-11-30T08:00:00"}})")
            << "a.txt" << qint64(0) << UnknownTime;
        // Years outside what the reader keeps, here 1900 and 2200, yield UnknownTime; with no name
        // in the data the name is empty.
        QTest::newRow("before 1970")
            << QByteArray(R"({"data": {"latest_modify": "1900-01-01 00:00:00"}})") << ""
            << qint64(0) << UnknownTime;
        QTest::newRow("after 2106")
            << QByteArray(R"({"data": {"latest_modify": "2200-01-01 00:00:00"}})") << ""
            << qint64(0) << UnknownTime;
        QTest::newRow("no time") << QByteArray(R"({"data": {"name": "a.txt"}})") << "a.txt"
                                 << qint64(0) << UnknownTime;
        // With no data object, a data array or a top-level array, the request still succeeds with
        // every field at its default.
        QTest::newRow("no data") << QByteArray("{}") << "" << qint64(0) << UnknownTime;
        QTest::newRow("data not an object")
            << QByteArray(R"({"data": ["a.txt"]})") << "" << qint64(0) << UnknownTime;
        QTest::newRow("array") << QByteArray("[]") << "" << qint64(0) << UnknownTime;
    }

    void readsDetailReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(qint64, mtime);
        // Requests on the file detail path get the row's body, so the request's own path "/a.txt"
        // plays no part in what comes back.
        harness.answer("/api2/repos/" + LibraryId + "/file/detail/", 200, body);
        GetFileDetailRequest request(harness.account(), LibraryId, "/a.txt");
        const Outcome outcome = Harness::run(request);
        // Every row succeeds, even those with nothing readable.
        QVERIFY(outcome.succeeded);
        const ListFilesInfo info = outcome.values.at(0).value<ListFilesInfo>();
        QCOMPARE(info.name, name);
        QCOMPARE(info.size, size);
        QCOMPARE(info.mtime, mtime);
    }

    // For each request class, a 200 reply whose body is HTML instead of JSON must fail as
    // ApiError::Http with code 500, so the caller never sees the server's 200.
    void unreadableRepliesFailWith500()
    {
        using Make = std::function<CorvaneApiRequest *(const Account &)>;
        const QString repo = "/api2/repos/" + LibraryId;
        const QList<QPair<QString, Make>> cases{
            {repo + "/file/detail/",
             [](const Account &a) { return new GetFileDetailRequest(a, LibraryId, "/a"); }},
            {repo + "/dir/detail/",
             [](const Account &a) { return new GetDirDetailRequest(a, LibraryId, "/a"); }},
            {repo + "/file/history/",
             [](const Account &a) { return new FileHistoryRequest(a, LibraryId, "/a", "", 10); }},
            {repo + "/history/", [](const Account &a) { return new RepoHistoryRequest(a, LibraryId); }},
            {"/api2/default-repo/", [](const Account &a) { return new DefaultRepoRequest(a, 0); }},
            {repo + "/file/secret/",
             [](const Account &a) {
                 return new FileReSetSecretLevelRequest(a, LibraryId, "/", "a", 1);
             }},
        };
        for (const auto &entry : cases) {
            harness.answer(entry.first, 200, "<html>Server Error</html>");
            // The unique_ptr owns each request, so it is deleted at the end of its loop pass even
            // when a check below returns early.
            const std::unique_ptr<CorvaneApiRequest> request(entry.second(harness.account()));
            const Outcome outcome = Harness::run(*request);
            // The path is printed with a failure so the failing request class can be told apart.
            QVERIFY2(outcome.failed && !outcome.succeeded, qPrintable(entry.first));
            QCOMPARE(outcome.error.kind, int(ApiError::Http));
            QCOMPARE(outcome.error.httpCode, 500);
        }
    }

    void readsAFilesHistory()
    {
        // The first commit sets every field, with a size past 32 bits and its version under the
        // key "verson"; the second gives only an id and a ctime sent as a string.
        harness.answer("/api2/repos/" + LibraryId + "/file/history/", 200, R"({
            "commits": [
                {"id": "c2", "creator_name": "Alice", "creator": "alice@example.com", "desc": "Changed a",
                 "ctime": 1600000000, "rev_file_size": 5000000000, "verson": 3, "parent_id": "c1",
                 "repo_id": "r", "root_id": "t", "rev_file_id": "f", "rev_renamed_old_path": "/old",
                 "second_parent_id": "c0", "conflict": true, "new_merge": true},
                {"id": "c1", "ctime": "1599999999"}
            ],
            "next_start_commit": "c0"})");
        // The fourth argument goes out as scan_stat and the fifth as count; its "&" must be sent
        // as %26 so it cannot start a second query parameter.
        FileHistoryRequest request(harness.account(), LibraryId, "/a b.txt", "c9&x", 50);
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);

        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString("GET"));
        QCOMPARE(seen.target,
                 "/api2/repos/" + LibraryId
                     + "/file/history/?p=%2Fa%20b.txt&scan_stat=c9%26x&count=50");
        // The history request asks for indented JSON through its Accept header.
        QCOMPARE(seen.header("Accept"), QByteArray("application/json;indent=4"));

        const auto infos = outcome.values.at(0).value<std::vector<HistoryInfo>>();
        QCOMPARE(int(infos.size()), 2);
        QCOMPARE(infos[0].id, QString("c2"));
        QCOMPARE(infos[0].creatorName, QString("Alice"));
        QCOMPARE(infos[0].creator, QString("alice@example.com"));
        QCOMPARE(infos[0].desc, QString("Changed a"));
        QCOMPARE(infos[0].ctime, qint64(1600000000));
        // 5000000000 comes through whole, so the size is read as a 64-bit value.
        QCOMPARE(infos[0].revFileSize, qint64(5000000000));
        // The version is read from the "verson" key the reply uses.
        QCOMPARE(infos[0].version, qint64(3));
        QCOMPARE(infos[0].parentId, QString("c1"));
        QCOMPARE(infos[0].secondParentId, QString("c0"));
        QCOMPARE(infos[0].revRenamedOldPath, QString("/old"));
        // Only the map reader takes the two flags.
        QVERIFY(!infos[0].conflict);
        QVERIFY(!infos[0].newMerge);
        // A ctime sent as the string "1599999999" is not taken and reads as 0.
        QCOMPARE(infos[1].ctime, qint64(0));
        // The second emitted value is next_start_commit, the commit a following page would start
        // from.
        QCOMPARE(outcome.values.at(1).toString(), QString("c0"));
    }

    // Reply shapes that hold no commits: the reader must still succeed with an empty list and an
    // empty next commit.
    void readsSparseHistories_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty commits") << QByteArray(R"({"commits": []})");
        // A next_start_commit that is a number, not a string, reads as empty.
        QTest::newRow("commits not an array")
            << QByteArray(R"({"commits": {"id": "c1"}, "next_start_commit": 5})");
        QTest::newRow("array") << QByteArray("[]");
    }

    // The same body is given to both the file and the library history endpoints, so each row
    // checks both readers.
    void readsSparseHistories()
    {
        QFETCH(QByteArray, body);
        harness.answer("/api2/repos/" + LibraryId + "/file/history/", 200, body);
        FileHistoryRequest file(harness.account(), LibraryId, "/a", "", 10);
        Outcome outcome = Harness::run(file);
        QVERIFY(outcome.succeeded);
        QVERIFY(outcome.values.at(0).value<std::vector<HistoryInfo>>().empty());
        QCOMPARE(outcome.values.at(1).toString(), QString());

        harness.answer("/api2/repos/" + LibraryId + "/history/", 200, body);
        RepoHistoryRequest library(harness.account(), LibraryId);
        outcome = Harness::run(library);
        QVERIFY(outcome.succeeded);
        // The library history target carries no query string.
        QCOMPARE(harness.onlyRequest().target, "/api2/repos/" + LibraryId + "/history/");
        QVERIFY(outcome.values.at(0).value<std::vector<HistoryInfo>>().empty());
    }

    // historyInfoFromMap reads the same keys from a QVariantMap: here the version comes as the
    // string "4" and still reads as 4, new_merge 1 counts as true, and the absent rev_file_size
    // reads 0.
    void readsHistoryFromAVariantMap()
    {
        const HistoryInfo info = historyInfoFromMap(QVariantMap{{"id", "c1"},
                                                                {"ctime", 1600000000},
                                                                {"verson", "4"},
                                                                {"conflict", true},
                                                                {"new_merge", 1}});
        QCOMPARE(info.id, QString("c1"));
        QCOMPARE(info.ctime, qint64(1600000000));
        QCOMPARE(info.version, qint64(4));
        QVERIFY(info.conflict);
        QVERIFY(info.newMerge);
        QCOMPARE(info.revFileSize, qint64(0));
    }

    // flag chooses the method: 0 reads the default library with GET and 1 sends a POST; the reply
    // is read the same way for both.
    void readsOrCreatesTheDefaultLibrary_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("needGuide");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("repoId");
        QTest::newRow("read") << 0
                              << QByteArray(
                                     R"({"need_guide": false, "exists": true, "repo_id": "d1"})")
                              << false << true << "d1";
        QTest::newRow("create") << 1 << QByteArray(R"({"need_guide": true, "exists": false})")
                                << true << false << "";
        // need_guide and exists must be JSON booleans and repo_id a string; numbers in their place
        // read as false, false and empty.
        QTest::newRow("numbers are no flags")
            << 0 << QByteArray(R"({"need_guide": 1, "exists": 1, "repo_id": 5})") << false << false
            << "";
    }

    void readsOrCreatesTheDefaultLibrary()
    {
        QFETCH(int, flag);
        QFETCH(QByteArray, body);
        QFETCH(bool, needGuide);
        QFETCH(bool, exists);
        QFETCH(QString, repoId);
        harness.answer("/api2/default-repo/", 200, body);
        DefaultRepoRequest request(harness.account(), flag);
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);
        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString(flag == 0 ? "GET" : "POST"));
        // Neither method sends a body, the POST included.
        QVERIFY(seen.body.isEmpty());
        // Values come out in the order need_guide, exists, repo_id.
        QCOMPARE(outcome.values.at(0).toBool(), needGuide);
        QCOMPARE(outcome.values.at(1).toBool(), exists);
        QCOMPARE(outcome.values.at(2).toString(), repoId);
    }

    // Only a message of exactly "ok" counts as success; "OK" or no message at all is refused.
    void setsASecurityLevel_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("ok") << QByteArray(R"({"message": "ok"})") << true;
        QTest::newRow("OK") << QByteArray(R"({"message": "OK"})") << false;
        QTest::newRow("no message") << QByteArray(R"({"success": true})") << false;
    }

    void setsASecurityLevel()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        harness.answer("/api2/repos/" + LibraryId + "/file/secret/", 200, body);
        // Several files go in one string joined by ':', and -1 is passed as the level.
        FileReSetSecretLevelRequest request(harness.account(), LibraryId, "/pics", "a b.png:c.png",
                                            -1);
        const Outcome outcome = Harness::run(request);
        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString("POST"));
        // The form body carries path, files and secret_level in that order, each value
        // percent-encoded, so ':' becomes %3A and the space %20.
        QCOMPARE(seen.body, QByteArray("path=%2Fpics&files=a%20b.png%3Ac.png&secret_level=-1"));
        QCOMPARE(outcome.succeeded, accepted);
        // A refused reply fails with httpCode 500 although the server answered 200.
        if (!accepted)
            QCOMPARE(outcome.error.httpCode, 500);
    }
};

TOVRIN_TEST_MAIN(TestDetailRequests)
#include "tst_detailrequests.moc"
