// The library list, folder listings and head commits against the fake server.

#include "common/testmain.h"
#include "common/waits.h"
#include "requestharness.h"

#include "api/requests/list-files-request.h"
#include "api/requests/list-repos-request.h"
#include "api/requests/query-repo-request.h"

using namespace requestharness;

namespace {

// Collects the entry names in reply order, so comparing against a QStringList checks both which
// entries came back and their order.
QStringList names(const std::vector<ListFilesInfo> &infos)
{
    QStringList result;
    for (const ListFilesInfo &info : infos)
        result << info.name;
    return result;
}

} // namespace

// One Harness serves every test function: initTestCase fills its model once, and init resets it
// before each test.
class TestListingRequests : public QObject
{
    Q_OBJECT
    Harness harness;

    // Copies the server's current options, changes only the listing form and writes them back, so
    // every other option set on the server is kept.
    void useListingForm(FakeServerOptions::ListingForm form)
    {
        FakeServerOptions options = harness.server->options();
        options.listingForm = form;
        harness.server->setOptions(options);
    }

private slots:
    // The "Docs" folder "/a b&c" holds three files with sizes 1, 2 and 3 and a space and an
    // ampersand in its path, so path encoding is tested. The root holds only that folder and
    // readme.md. "Docs" is added first, so listsTheLibraries finds it at index 0 and the encrypted
    // type-1 library at index 1.
    void initTestCase()
    {
        harness.start();
        FakeLibrary docs(LibraryId, "Docs");
        docs.headCommit = "c0ffee0000000000000000000000000000000001";
        docs.makeFolder("/a b&c", 1600000000);
        docs.writeFile("/a b&c/one.txt", "1", 1600000001, false);
        docs.writeFile("/a b&c/two.txt", "22", 1600000002, false);
        docs.writeFile("/a b&c/three.txt", "333", 1600000003, false);
        docs.writeFile("/readme.md", "hello", 1600000004, false);
        harness.server->model().addLibrary(docs);
        FakeLibrary shared("0d9c8b7a-6f5e-4d3c-2b1a-0f9e8d7c6b5a", "Shared");
        shared.type = 1;
        shared.encrypted = true;
        harness.server->model().addLibrary(shared);
    }

    // The paging test switches the server to the array form, so the object form is restored here
    // to keep that setting out of later tests.
    void init()
    {
        harness.reset();
        useListingForm(FakeServerOptions::ListingForm::Object);
    }

    // Page 1 with a limit of 2 becomes start=2 (page times limit). The path is percent-encoded:
    // "/" as %2F, the space as %20 and "&" as %26.
    void listsOnePageOfAFolder()
    {
        ListFilesRequest request(harness.account(), LibraryId, "/a b&c", 1, 2, 0);
        const Outcome outcome = Harness::run(request, "success3");
        QVERIFY(outcome.succeeded);

        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString("GET"));
        QCOMPARE(seen.target,
                 "/api2/repos/" + LibraryId + "/dir/?p=%2Fa%20b%26c&start=2&limit=2&sort=0");
        QCOMPARE(seen.token, Token);

        // The success3 values are the entries, the library's head commit and a third value that
        // only has to be non-empty.
        const auto infos = outcome.values.at(0).value<std::vector<ListFilesInfo>>();
        // Folders first, then files by name: the second page holds the last file.
        QCOMPARE(names(infos), QStringList{"two.txt"});
        // Each entry carries the listed folder as parentDir and the requested library id.
        QCOMPARE(infos[0].parentDir, QString("/a b&c"));
        QCOMPARE(infos[0].repoId, LibraryId);
        QCOMPARE(infos[0].size, qint64(2));
        QCOMPARE(infos[0].mtime, qint64(1600000002));
        QCOMPARE(infos[0].attributes, 32);
        QCOMPARE(outcome.values.at(1).toString(),
                 QString("c0ffee0000000000000000000000000000000001"));
        QVERIFY(!outcome.values.at(2).toString().isEmpty());
    }

    // Sorted by name, the three files run one.txt, three.txt, two.txt. In the object form, page 0
    // returns two of three, so hasMore is true. Page 1 returns the last one (2 + 1 = 3), so
    // hasMore is false.
    void reportsPagingInBothReplyForms_data()
    {
        QTest::addColumn<bool>("array");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("expectedNames");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("hasMore");

        QTest::newRow("object, first page")
            << false << 0 << QStringList{"one.txt", "three.txt"} << 3 << true;
        QTest::newRow("object, last page") << false << 1 << QStringList{"two.txt"} << 3 << false;
        // A bare array says nothing about paging: its own size, and maybe more.
        QTest::newRow("array, first page")
            << true << 0 << QStringList{"one.txt", "three.txt"} << 2 << true;
        QTest::newRow("array, last page") << true << 1 << QStringList{"two.txt"} << 1 << true;
    }

    // The run waits for success2, whose values are entries, total and hasMore. The spies check
    // that success and success3 also fire once for the same reply.
    void reportsPagingInBothReplyForms()
    {
        QFETCH(bool, array);
        QFETCH(int, page);
        QFETCH(QStringList, expectedNames);
        QFETCH(int, total);
        QFETCH(bool, hasMore);
        useListingForm(array ? FakeServerOptions::ListingForm::Array
                             : FakeServerOptions::ListingForm::Object);

        ListFilesRequest request(harness.account(), LibraryId, "/a b&c", page, 2, 0);
        QSignalSpy first(&request, &ListFilesRequest::success);
        QSignalSpy third(&request, &ListFilesRequest::success3);
        const Outcome outcome = Harness::run(request, "success2");
        QVERIFY(outcome.succeeded);
        QCOMPARE(names(outcome.values.at(0).value<std::vector<ListFilesInfo>>()), expectedNames);
        QCOMPARE(outcome.values.at(1).toInt(), total);
        QCOMPARE(outcome.values.at(2).toBool(), hasMore);
        // All three signals carry the same entries, every time.
        QCOMPARE(first.count(), 1);
        QCOMPARE(third.count(), 1);
        QCOMPARE(names(first.first().at(0).value<std::vector<ListFilesInfo>>()), expectedNames);
        // A bare array carries no commit data, so both extra success3 values are empty strings.
        if (array) {
            QCOMPARE(third.first().at(1).toString(), QString());
            QCOMPARE(third.first().at(2).toString(), QString());
        }
    }

    // These rows cover replies the client must read without failing. A has_more given as the
    // number 1 is expected to read as false. In the array form, total counts only the object
    // elements that were kept: 2 of the 5 elements.
    void readsOddListingReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expectedNames");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<QString>("commitId");

        QTest::newRow("no entries, no paging") << QByteArray(R"({"commit_id": "c1", "dir_id": 5})")
                                               << QStringList() << 0 << false << "c1";
        QTest::newRow("entries not an array")
            << QByteArray(R"({"entries": {"name": "x"}, "total": 9, "has_more": 1})")
            << QStringList() << 9 << false << "";
        QTest::newRow("non-object elements are skipped")
            << QByteArray(
                   R"([{"name": "a", "type": "dir"}, 7, "b", null, {"name": "c", "type": "file"}])")
            << QStringList{"a", "c"} << 2 << true << "";
        QTest::newRow("empty array") << QByteArray("[]") << QStringList() << 0 << true << "";
    }

    // harness.answer replaces the reply for the folder endpoint with the row's body. The run waits
    // for success3 for the entries and commit, and the spy on success2 supplies total and hasMore.
    void readsOddListingReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expectedNames);
        QFETCH(int, total);
        QFETCH(bool, hasMore);
        QFETCH(QString, commitId);
        harness.answer("/api2/repos/" + LibraryId + "/dir/", 200, body);

        ListFilesRequest request(harness.account(), LibraryId, "/", 0, 1000, 0);
        QSignalSpy second(&request, &ListFilesRequest::success2);
        const Outcome outcome = Harness::run(request, "success3");
        QVERIFY(outcome.succeeded);
        const auto infos = outcome.values.at(0).value<std::vector<ListFilesInfo>>();
        QCOMPARE(names(infos), expectedNames);
        for (const ListFilesInfo &info : infos) {
            QCOMPARE(info.parentDir, QString("/"));
            QCOMPARE(info.repoId, LibraryId);
        }
        // When the reply has no commit_id, the commit value is the empty string.
        QCOMPARE(outcome.values.at(1).toString(), commitId);
        QCOMPARE(second.count(), 1);
        QCOMPARE(second.first().at(1).toInt(), total);
        QCOMPARE(second.first().at(2).toBool(), hasMore);
    }

    // The request lives on the heap because the first receiver deletes it. The QPointer becomes
    // null once it is gone, and the counter staying at 0 shows that success2 and success3 are not
    // emitted after the deletion.
    void receiverMayDeleteTheRequestOnTheFirstSignal()
    {
        auto *request = new ListFilesRequest(harness.account(), LibraryId, "/", 0, 1000, 0);
        const QPointer<ListFilesRequest> watch(request);
        int later = 0;
        connect(request, &ListFilesRequest::success, this, [request] { delete request; });
        connect(request, &ListFilesRequest::success2, this, [&later] { ++later; });
        connect(request, &ListFilesRequest::success3, this, [&later] { ++later; });
        request->send();
        TRY_VERIFY(!watch);
        QCOMPARE(later, 0);
    }

    // The four-argument constructor with 1 sends dir_only=1 and no start, limit or sort. Only the
    // folder comes back, and the root's readme.md is left out.
    void dirOnlyListingAsksForFoldersOnly()
    {
        ListFilesRequest request(harness.account(), LibraryId, "/", 1);
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);
        QCOMPARE(harness.onlyRequest().target,
                 "/api2/repos/" + LibraryId + "/dir/?p=%2F&dir_only=1");
        QCOMPARE(names(outcome.values.at(0).value<std::vector<ListFilesInfo>>()),
                 QStringList{"a b&c"});
    }

    void listingKeepsTheServerUrlAsItIs()
    {
        // The folder listing appends its path to the server text: a trailing "/" doubles.
        Account account = harness.account();
        // The URL gets a trailing slash, so text appended to it starting with "/" produces
        // "//api2/repos/".
        account.url = QUrl(account.url.toString() + "/");
        const QString doubled = account.url.toString() + "/api2/repos/";
        {
            // The server folds the slashes: the client's own log shows what it asked for.
            LogCapture log;
            ListFilesRequest listing(account, LibraryId, "/", 0, 1000, 0);
            QVERIFY(Harness::run(listing, "success3").succeeded);
            QVERIFY(log.text().contains(doubled));
        }

        // The request log is cleared so that onlyRequest sees just the library-list request.
        harness.server->clearRequests();
        LogCapture log;
        ListReposRequest libraries(account);
        QVERIFY(Harness::run(libraries).succeeded);
        // Unlike the folder listing, the library list reaches exactly "/api2/repos/", and its log
        // line has no doubled slash.
        QCOMPARE(harness.onlyRequest().target, QString("/api2/repos/"));
        QVERIFY(!log.text().contains(doubled));
    }

    // Both libraries come back in the order initTestCase added them.
    void listsTheLibraries()
    {
        ListReposRequest request(harness.account());
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);
        QCOMPARE(harness.onlyRequest().method, QString("GET"));
        const auto repos = outcome.values.at(0).value<std::vector<ServerRepo>>();
        QCOMPARE(int(repos.size()), 2);
        QCOMPARE(repos[0].id, LibraryId);
        QCOMPARE(repos[0].name, QString("Docs"));
        QCOMPARE(repos[1].repoType, 1);
        QVERIFY(repos[1].encrypted);
    }

    // A JSON object where an array is expected still counts as success, with an empty library
    // list.
    void libraryListOfAnotherShapeIsEmpty()
    {
        harness.answer("/api2/repos/", 200, R"({"id": "x", "name": "not a list"})");
        ListReposRequest request(harness.account());
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);
        QVERIFY(outcome.values.at(0).value<std::vector<ServerRepo>>().empty());
    }

    // An empty body leaves the fake server's model answering, which gives the "Docs" head commit.
    // The repo id is read from the reply, not from the request: "r" in the second row. A numeric
    // commit_id comes back as its text, and missing members come back as empty strings.
    void readsTheHeadCommit_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("repoId");
        QTest::addColumn<QString>("commitId");

        QTest::newRow("from the model")
            << QByteArray() << LibraryId << "c0ffee0000000000000000000000000000000001";
        QTest::newRow("number as text") << QByteArray(R"({"repo_id": "r", "commit_id": 42})") << "r"
                                        << "42";
        QTest::newRow("missing members") << QByteArray("{}") << ""
                                         << "";
    }

    void readsTheHeadCommit()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, repoId);
        QFETCH(QString, commitId);
        // The reply is only overridden when the row supplies a body, so the first row reaches the
        // model.
        if (!body.isEmpty())
            harness.answer("/api2/repos/" + LibraryId + "/commit/", 200, body);

        QueryRepoRequest request(harness.account(), LibraryId);
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);
        QCOMPARE(harness.onlyRequest().target, "/api2/repos/" + LibraryId + "/commit/");
        QCOMPARE(outcome.values.at(0).toString(), repoId);
        QCOMPARE(outcome.values.at(1).toString(), commitId);
    }

    // kind picks which request class the test builds: 0 listing, 1 library list, 2 head commit.
    void unreadableRepliesFailWith500_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::newRow("folder listing") << "/api2/repos/" + LibraryId + "/dir/" << 0;
        QTest::newRow("library list") << QString("/api2/repos/") << 1;
        QTest::newRow("head commit") << "/api2/repos/" + LibraryId + "/commit/" << 2;
    }

    // Each endpoint gets four bodies: HTML, empty, a bare JSON string and truncated JSON. Each one
    // is sent with status 200 yet must fail as an Http error with code 500. The shared base-class
    // pointer lets one run call drive any of the three requests.
    void unreadableRepliesFailWith500()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        for (const QByteArray &body : {QByteArray("<html>oops"), QByteArray(),
                                       QByteArray("\"text\""), QByteArray("{\"entries\": [")}) {
            harness.answer(path, 200, body);
            std::unique_ptr<CorvaneApiRequest> request;
            if (kind == 0)
                request.reset(new ListFilesRequest(harness.account(), LibraryId, "/", 0, 1000, 0));
            else if (kind == 1)
                request.reset(new ListReposRequest(harness.account()));
            else
                request.reset(new QueryRepoRequest(harness.account(), LibraryId));
            const Outcome outcome = Harness::run(*request);
            // The failing body is shown as the QVERIFY2 message, so the report says which of the
            // four bodies broke.
            QVERIFY2(outcome.failed && !outcome.succeeded, body.constData());
            QCOMPARE(outcome.error.kind, int(ApiError::Http));
            QCOMPARE(outcome.error.httpCode, 500);
        }
    }

    void locksAndStatusesReachFailed()
    {
        // The encrypted library is locked and no password hook is installed.
        ListFilesRequest locked(harness.account(), "0d9c8b7a-6f5e-4d3c-2b1a-0f9e8d7c6b5a", "/", 0,
                                1000, 0);
        Outcome outcome = Harness::run(locked, "success3");
        QVERIFY(outcome.failed);
        QCOMPARE(outcome.error.httpCode, 468);

        // A folder missing from an existing library fails with the server's 404.
        ListFilesRequest missing(harness.account(), LibraryId, "/nowhere", 0, 1000, 0);
        outcome = Harness::run(missing, "success3");
        QVERIFY(outcome.failed);
        QCOMPARE(outcome.error.httpCode, 404);
    }

    // Each id holds characters that, if left raw in the URL, would change the path or query: a
    // slash, "?", "#" or "..".
    void libraryIdsCannotReachAnotherEndpoint_data()
    {
        QTest::addColumn<QString>("repoId");
        QTest::newRow("real id") << LibraryId;
        QTest::newRow("slash") << "x/../../default-repo";
        QTest::newRow("query") << "x/dir/?p=/secret";
        QTest::newRow("fragment") << "y#z";
        QTest::newRow("dot segment") << "..";
    }

    // The outcome is not checked. Only what the server received is compared: the id must arrive as
    // one decoded path segment for both requests. The listing's query must be exactly these four
    // pairs, so no id adds or replaces a parameter.
    void libraryIdsCannotReachAnotherEndpoint()
    {
        QFETCH(QString, repoId);
        QueryRepoRequest head(harness.account(), repoId);
        Harness::run(head);
        QCOMPARE(librarySegment(harness.onlyRequest(), "/commit/"), repoId);

        harness.server->clearRequests();
        ListFilesRequest listing(harness.account(), repoId, "/", 0, 10, 0);
        Harness::run(listing);
        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(librarySegment(seen, "/dir/"), repoId);
        QCOMPARE(seen.query,
                 (TextPairs{{"p", "/"}, {"start", "0"}, {"limit", "10"}, {"sort", "0"}}));
    }

private:
    // The library id as the server finds it after routing: one path segment
    // between "/api2/repos/" and the endpoint, decoded.
    static QString librarySegment(const RecordedRequest &seen, const QString &endpoint)
    {
        // On a mismatch, a labelled text is returned instead of an id, so the QCOMPARE fails and
        // shows the received path. Example: "/api2/repos/y%23z/commit/" has length 25, so mid(12,
        // 25 - 12 - 8) gives "y%23z", which decodes to "y#z".
        const QString prefix = "/api2/repos/";
        if (!seen.path.startsWith(prefix) || !seen.path.endsWith(endpoint))
            return "path " + seen.path;
        const QString segment
            = seen.path.mid(prefix.size(), seen.path.size() - prefix.size() - endpoint.size());
        // A raw "/" means the id was split over several segments. A "%2F" is only decoded
        // afterwards, so it passes.
        if (segment.contains('/'))
            return "segments " + segment;
        return QUrl::fromPercentEncoding(segment.toUtf8());
    }
};

TOVRIN_TEST_MAIN(TestListingRequests)
#include "tst_listingrequests.moc"
