// Asking for and dropping what the server holds of an interrupted upload.

#include "common/testmain.h"
#include "requestharness.h"

#include "api/requests/del-partial-upload-request.h"
#include "api/requests/get-partial-upload-request.h"

using namespace requestharness;

namespace {

// Passed unchanged as the upload_id argument, so it appears verbatim as the last query value of
// the expected target.
const QString UploadId = "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12";
// Both requests use this path and differ only in method, so the rows below tell them apart by the
// method recorded on the wire.
const QString PartialPath = "/api2/repos/" + LibraryId + "/partial-upload/";

} // namespace

class TestPartialUploadRequests : public QObject
{
    Q_OBJECT
    Harness harness;

private slots:
    void initTestCase()
    {
        harness.start();
        // The library is registered once for all test functions, while init resets the harness
        // before each one.
        harness.server->model().addLibrary(FakeLibrary(LibraryId, "Docs"));
    }

    void init() { harness.reset(); }

    void asksAndDropsForOneUpload_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("ask") << false;
        // The path is encoded for the drop as well, so the server names the same upload.
        QTest::newRow("drop") << true;
    }

    void asksAndDropsForOneUpload()
    {
        QFETCH(bool, drop);
        // The path mixes a slash, a space, a non-ASCII letter, '&' and '#'. Each must be
        // percent-encoded, or the query would split at '&' or be cut off at the fragment mark.
        const QString path = "/Ordner ü/a&b #1.txt";
        std::unique_ptr<CorvaneApiRequest> request;
        // Both requests take the same arguments. 5000000000 does not fit in 32 bits, and the
        // expected target shows it sent whole as size.
        if (drop)
            request.reset(new DelPartialUploadRequest(harness.account(), LibraryId, path, UploadId,
                                                      5000000000));
        else
            request.reset(new GetPartialUploadRequest(harness.account(), LibraryId, path, UploadId,
                                                      5000000000));
        // No canned answer is set up for this function, so the fake server's own reply decides the
        // result: true for both requests, and 0 held bytes for the ask.
        const Outcome outcome = Harness::run(*request);
        QVERIFY(outcome.succeeded);
        QVERIFY(outcome.values.at(0).toBool());
        if (!drop)
            QCOMPARE(outcome.values.at(1).toLongLong(), 0LL);

        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString(drop ? "DELETE" : "GET"));
        // The query is ordered p, size, upload_id. In p, '/' becomes %2F, a space becomes %20, ü
        // becomes its UTF-8 bytes %C3%BC, '&' becomes %26 and '#' becomes %23.
        QCOMPARE(seen.target,
                 PartialPath + "?p=%2FOrdner%20%C3%BC%2Fa%26b%20%231.txt&size=5000000000&upload_id="
                     + UploadId);
        // Decoding p gives back the exact path, so nothing was encoded twice.
        QCOMPARE(seen.queryValue("p"), path);
    }

    void readsWhatTheServerHolds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<qlonglong>("received");
        QTest::newRow("one chunk")
            << QByteArray(R"({"success": true, "received_size": 1048576})") << true << 1048576LL;
        // Missing members fall back to false and 0 rather than failing the request.
        QTest::newRow("nothing said") << QByteArray("{}") << false << 0LL;
        // A size sent as a string of digits is still read as 2048, while success stays false
        // because that member is absent.
        QTest::newRow("size as digits")
            << QByteArray(R"({"received_size": "2048"})") << false << 2048LL;
        // The reader passes the values on without judging them.
        QTest::newRow("refused with a size")
            << QByteArray(R"({"success": false, "received_size": 7})") << false << 7LL;
        // An array where a number is expected gives 0 and does not affect the success flag.
        QTest::newRow("size not a number")
            << QByteArray(R"({"success": true, "received_size": [1]})") << true << 0LL;
    }

    void readsWhatTheServerHolds()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(qlonglong, received);
        harness.answer(PartialPath, 200, body);
        GetPartialUploadRequest request(harness.account(), LibraryId, "/a.bin", UploadId, 4096);
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);
        QCOMPARE(outcome.values.at(0).toBool(), success);
        QCOMPARE(outcome.values.at(1).toLongLong(), received);
    }

    void unreadableRepliesFailWith500()
    {
        // A body that is not JSON fails the request with 500 even though the HTTP status was 200.
        harness.answer(PartialPath, 200, "received_size=3");
        GetPartialUploadRequest ask(harness.account(), LibraryId, "/a.bin", UploadId, 4096);
        Outcome outcome = Harness::run(ask);
        QVERIFY(outcome.failed);
        QCOMPARE(outcome.error.httpCode, 500);

        // An empty body fails the drop as well, so that request also parses its reply rather than
        // judging by status alone.
        harness.answer(PartialPath, 200, "");
        DelPartialUploadRequest drop(harness.account(), LibraryId, "/a.bin", UploadId, 4096);
        outcome = Harness::run(drop);
        QVERIFY(outcome.failed);
        QCOMPARE(outcome.error.httpCode, 500);
    }
};

TOVRIN_TEST_MAIN(TestPartialUploadRequests)
#include "tst_partialuploadrequests.moc"
