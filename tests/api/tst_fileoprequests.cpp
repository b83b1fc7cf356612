// Copy, move, delete and rename requests against the fake server.

#include "common/testmain.h"
#include "requestharness.h"

#include "api/requests/cancel-move-copy-file-task-request.h"
#include "api/requests/copy-file-request.h"
#include "api/requests/delete-dir-request.h"
#include "api/requests/delete-file-folder-request.h"
#include "api/requests/delete-file-request.h"
#include "api/requests/delete-repo-request.h"
#include "api/requests/dir-rename-request.h"
#include "api/requests/file-rename-request.h"
#include "api/requests/move-file-request.h"
#include "api/requests/query-move-copy-file-task-request.h"

#include <functional>

using namespace requestharness;

namespace {

// Id of the second library, "Archive"; copy and move requests use it as the destination, so items
// cross from LibraryId into this library.
const QString OtherId = "5e4d3c2b-1a0f-4e9d-8c7b-6a5f4e3d2c1b";

using MakeRequest = std::function<CorvaneApiRequest *(const Account &)>;

// Every request that accepts an answer by the word "success" or by any JSON object or array.
struct SuccessRuleCase {
    // Row label handed to QVERIFY2, so a failing check names the request kind that broke.
    const char *name;
    QString path; // where the request goes, without the query
    // Builds a fresh request for the given account; the caller owns the returned object and wraps
    // it in a unique_ptr before running it.
    MakeRequest make;
};

// Lists eight request kinds with the path each one posts to, so harness.answer can put the body
// under test on exactly that path. "rename file" and "delete file" share /file/, and the two
// folder requests share /dir/; the loop sets each answer immediately before its own request runs,
// so a shared path always carries the current body.
QList<SuccessRuleCase> successRuleCases()
{
    const QString repo = "/api2/repos/" + LibraryId;
    return {
        {"copy", repo + "/fileops/copy/",
         [](const Account &a) {
             // The argument values only have to reach the right path; the canned answer, not the
             // fake library's contents, decides the outcome here.
             return new CopyFileRequest(a, LibraryId, "/", "a", OtherId, "/", 1);
         }},
        {"move", repo + "/fileops/move/",
         [](const Account &a) {
             return new MoveFileRequest(a, LibraryId, "/", "a", OtherId, "/", 1);
         }},
        {"delete items", repo + "/fileops/delete/",
         [](const Account &a) { return new DeleteFileFolderRequest(a, LibraryId, "/", "a"); }},
        {"rename file", repo + "/file/",
         [](const Account &a) { return new FileRenameRequest(a, LibraryId, "/a", "b"); }},
        {"rename folder", repo + "/dir/",
         [](const Account &a) { return new DirRenameRequest(a, LibraryId, "/d", "e"); }},
        {"delete file", repo + "/file/",
         [](const Account &a) { return new DeleteFileRequest(a, LibraryId, "/a"); }},
        {"delete folder", repo + "/dir/",
         [](const Account &a) { return new DeleteDirRequest(a, LibraryId, "/d"); }},
        {"delete library", repo + "/",
         [](const Account &a) { return new DeleteRepoRequest(a, LibraryId); }},
    };
}

} // namespace

// Each test runs against the two libraries that init rebuilds and reads what the fake server
// recorded through harness.onlyRequest, checking the method, target, body and the model's contents
// afterwards.
class TestFileOpRequests : public QObject
{
    Q_OBJECT
    Harness harness;

    // The source holds two files and one folder, and "b c.txt" has a space so query and body
    // encoding show up as %20; the target holds "/x y", so the destination folder needs encoding
    // too.
    void resetLibraries()
    {
        FakeLibrary source(LibraryId, "Docs");
        source.writeFile("/a.txt", "a", 1600000000, false);
        source.writeFile("/b c.txt", "bc", 1600000000, false);
        source.makeFolder("/old dir", 1600000000);
        harness.server->model().addLibrary(source);
        FakeLibrary target(OtherId, "Archive");
        target.makeFolder("/x y", 1600000000);
        harness.server->model().addLibrary(target);
    }

    // Copies the server's whole options struct, changes one flag and sets it back, so the other
    // options keep their current values.
    void renameWithRedirect(bool redirect)
    {
        FakeServerOptions options = harness.server->options();
        options.renameFileWithRedirect = redirect;
        harness.server->setOptions(options);
    }

private slots:
    // Registering uint32_t under that name lets Qt carry signal arguments of that type, which the
    // copy-task progress test reads as unsigned numbers.
    void initTestCase()
    {
        qRegisterMetaType<uint32_t>("uint32_t");
        harness.start();
    }

    // Runs before every test in this order: harness reset, redirect turned off, then both
    // libraries added again, so a move or delete in one test does not leave its result for the
    // next.
    void init()
    {
        harness.reset();
        renameWithRedirect(false);
        resetLibraries();
    }

    // The sync column is the integer sent as the "sync" form field; 0 with a copy is the
    // background-task case.
    void copiesOrMovesItemsToAnotherLibrary_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<int>("sync");
        QTest::newRow("copy") << false << 1;
        QTest::newRow("move") << true << 1;
        QTest::newRow("copy as a task") << false << 0;
    }

    // Sends two names joined by a colon and checks the form encoding, e.g. "a.txt:b c.txt" becomes
    // file_names=a.txt%3Ab%20c.txt and "/x y" becomes dst_dir=%2Fx%20y.
    void copiesOrMovesItemsToAnotherLibrary()
    {
        QFETCH(bool, move);
        QFETCH(int, sync);
        std::unique_ptr<CorvaneApiRequest> request;
        if (move)
            request.reset(new MoveFileRequest(harness.account(), LibraryId, "/", "a.txt:b c.txt",
                                              OtherId, "/x y", sync));
        else
            request.reset(new CopyFileRequest(harness.account(), LibraryId, "/", "a.txt:b c.txt",
                                              OtherId, "/x y", sync));
        const Outcome outcome = Harness::run(*request);
        QVERIFY(outcome.succeeded);

        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString("POST"));
        // The source folder travels in the query as p=%2F, while destination library, destination
        // folder, names and sync go in the POST body.
        QCOMPARE(seen.target,
                 "/api2/repos/" + LibraryId + (move ? "/fileops/move/" : "/fileops/copy/")
                     + "?p=%2F");
        QCOMPARE(seen.body,
                 "dst_repo=" + OtherId.toLatin1()
                     + "&dst_dir=%2Fx%20y&file_names=a.txt%3Ab%20c.txt&sync="
                     + QByteArray::number(sync));
        // The server names a task only for a copy it runs in the background.
        QCOMPARE(outcome.values.at(0).toString().isEmpty(), sync == 1);

        // Both files must arrive in "/x y"; a.txt stays in the source only when copying, so the
        // last check flips with the move column.
        FakeModel &model = harness.server->model();
        QVERIFY(model.exists(OtherId, "/x y/a.txt"));
        QVERIFY(model.exists(OtherId, "/x y/b c.txt"));
        QCOMPARE(model.exists(LibraryId, "/a.txt"), !move);
    }

    // Naming a file the source lacks makes the fake server answer 404, and the server's message
    // text must still be readable from the request after it has failed.
    void copyFailureKeepsTheServersText()
    {
        CopyFileRequest request(harness.account(), LibraryId, "/", "missing.txt", OtherId, "/x y",
                                1);
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.failed);
        QCOMPARE(outcome.error.httpCode, 404);
        QVERIFY(request.readBody().contains("File not found."));
    }

    // Besides the request shape, checks that the request keeps its constructor arguments in the
    // public fields repoId, dirPath and fileNames after it finishes.
    void deletesAnItemAndKeepsWhatItWasGiven()
    {
        DeleteFileFolderRequest request(harness.account(), LibraryId, "/", "b c.txt");
        QVERIFY(Harness::run(request).succeeded);
        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.target, "/api2/repos/" + LibraryId + "/fileops/delete/?p=%2F");
        QCOMPARE(seen.body, QByteArray("file_names=b%20c.txt"));
        QVERIFY(!harness.server->model().exists(LibraryId, "/b c.txt"));
        QCOMPARE(request.repoId, LibraryId);
        QCOMPARE(request.dirPath, QString("/"));
        QCOMPARE(request.fileNames, QString("b c.txt"));
    }

    void renamesAFile_data()
    {
        QTest::addColumn<bool>("redirect");
        QTest::newRow("plain answer") << false;
        // The redirect to the renamed file is the answer: it is not followed.
        QTest::newRow("redirect to the new name") << true;
    }

    // The new name mixes non-ASCII letters and an ampersand: ä is sent as its UTF-8 bytes %C3%A4
    // and & as %26, so the name stays one newname value; the query also carries reloaddir=false.
    void renamesAFile()
    {
        QFETCH(bool, redirect);
        renameWithRedirect(redirect);
        FileRenameRequest request(harness.account(), LibraryId, "/b c.txt", "ä & ö.txt");
        QVERIFY(Harness::run(request).succeeded);
        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.target, "/api2/repos/" + LibraryId + "/file/?p=%2Fb%20c.txt&reloaddir=false");
        QCOMPARE(seen.body, QByteArray("operation=rename&newname=%C3%A4%20%26%20%C3%B6.txt"));
        QVERIFY(harness.server->model().exists(LibraryId, "/ä & ö.txt"));
        QCOMPARE(request.path, QString("/b c.txt"));
        QCOMPARE(request.newName, QString("ä & ö.txt"));
        QCOMPARE(request.repoId, LibraryId);
    }

    // The folder rename targets /dir/ and, unlike the file rename, carries no reloaddir parameter
    // in its query.
    void renamesAFolder()
    {
        DirRenameRequest request(harness.account(), LibraryId, "/old dir", "new dir");
        QVERIFY(Harness::run(request).succeeded);
        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.target, "/api2/repos/" + LibraryId + "/dir/?p=%2Fold%20dir");
        QCOMPARE(seen.body, QByteArray("operation=rename&newname=new%20dir"));
        QVERIFY(harness.server->model().exists(LibraryId, "/new dir"));
    }

    // Each delete gets a canned "success" answer first and must use the DELETE method; the path
    // sits in the query, so "/a&b" turns into p=%2Fa%26b rather than a second parameter, and
    // deleting the whole library sends no query at all.
    void deleteRequestsAddressTheItem()
    {
        const QString repo = "/api2/repos/" + LibraryId;
        harness.answer(repo + "/file/", 200, "success");
        DeleteFileRequest file(harness.account(), LibraryId, "/Ordner ü/ä.txt");
        QVERIFY(Harness::run(file).succeeded);
        QCOMPARE(harness.onlyRequest().method, QString("DELETE"));
        QCOMPARE(harness.onlyRequest().target, repo + "/file/?p=%2FOrdner%20%C3%BC%2F%C3%A4.txt");

        harness.answer(repo + "/dir/", 200, "success");
        DeleteDirRequest dir(harness.account(), LibraryId, "/a&b");
        QVERIFY(Harness::run(dir).succeeded);
        QCOMPARE(harness.onlyRequest().method, QString("DELETE"));
        QCOMPARE(harness.onlyRequest().target, repo + "/dir/?p=%2Fa%26b");

        harness.answer(repo + "/", 200, "success");
        DeleteRepoRequest library(harness.account(), LibraryId);
        QVERIFY(Harness::run(library).succeeded);
        QCOMPARE(harness.onlyRequest().method, QString("DELETE"));
        QCOMPARE(harness.onlyRequest().target, repo + "/");
    }

    // The rows show the rule: the lowercase word counts anywhere in the text ("operation success."
    // passes, "Success" fails), and any JSON object or array passes even when it says it failed,
    // while an empty body, a bare number or broken JSON fail.
    void answersAreAcceptedByTheWordOrByJson_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the word") << QByteArray("success") << true;
        QTest::newRow("the word as a JSON string") << QByteArray("\"success\"") << true;
        QTest::newRow("the word inside text") << QByteArray("operation success.") << true;
        QTest::newRow("object saying it failed") << QByteArray(R"({"failed": true})") << true;
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("array") << QByteArray("[]") << true;
        QTest::newRow("capital word") << QByteArray("Success") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("bare number") << QByteArray("1") << false;
        QTest::newRow("broken json") << QByteArray("{\"a\":") << false;
    }

    // Every one of the eight request kinds must follow the same rule for each body; a refused 200
    // reply has to surface as an Http error with code 500.
    void answersAreAcceptedByTheWordOrByJson()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        for (const SuccessRuleCase &rule : successRuleCases()) {
            harness.answer(rule.path, 200, body);
            std::unique_ptr<CorvaneApiRequest> request(rule.make(harness.account()));
            const Outcome outcome = Harness::run(*request);
            QVERIFY2(outcome.succeeded == accepted && outcome.failed == !accepted, rule.name);
            if (!accepted) {
                QCOMPARE(outcome.error.kind, int(ApiError::Http));
                QCOMPARE(outcome.error.httpCode, 500);
            }
        }
    }

    // The task id "t1&x=2" has to arrive as the single task_id value, not as task_id=t1 plus a
    // separate x parameter; cancelling uses DELETE on the same path.
    void copyTaskRequestsAddressTheTask()
    {
        harness.answer("/api2/copy/task/", 200, "{}");
        QueryMoveCopyFileTaskRequest query(harness.account(), "t1&x=2");
        QVERIFY(Harness::run(query).succeeded);
        QCOMPARE(harness.onlyRequest().method, QString("GET"));
        QCOMPARE(harness.onlyRequest().query, (TextPairs{{"task_id", "t1&x=2"}}));

        harness.answer("/api2/copy/task/", 200, "{}");
        CancelMoveCopyFileTaskRequest cancel(harness.account(), "t1");
        QVERIFY(Harness::run(cancel).succeeded);
        QCOMPARE(harness.onlyRequest().method, QString("DELETE"));
        QCOMPARE(harness.onlyRequest().target, QString("/api2/copy/task/?task_id=t1"));
    }

    // The values run in the order done, total, canceled, failed, successful. With "{}", a missing
    // total reads as 1 but a missing done as 0, while a total given as the text "5" reads as 0; a
    // body that is not JSON gives an empty list, meaning the request must fail.
    void readsCopyTaskProgress_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariantList>("values");
        QTest::newRow("running") << QByteArray(
            R"({"done": 3, "total": 5, "canceled": false, "failed": false, "successful": false})")
                                 << QVariantList{3u, 5u, false, false, false};
        QTest::newRow("finished") << QByteArray(R"({"done": 5, "total": 5, "successful": true})")
                                  << QVariantList{5u, 5u, false, false, true};
        QTest::newRow("defaults") << QByteArray("{}") << QVariantList{0u, 1u, false, false, false};
        QTest::newRow("texts are not numbers or flags")
            << QByteArray(R"({"done": "3", "total": "5", "canceled": "true", "failed": 1})")
            << QVariantList{0u, 0u, false, false, false};
        QTest::newRow("not json") << QByteArray("done") << QVariantList();
    }

    // Compares through toString so the unsigned expectations such as 3u match the emitted values
    // whatever numeric type carries them.
    void readsCopyTaskProgress()
    {
        QFETCH(QByteArray, body);
        QFETCH(QVariantList, values);
        harness.answer("/api2/copy/task/", 200, body);
        QueryMoveCopyFileTaskRequest request(harness.account(), "t1");
        const Outcome outcome = Harness::run(request);
        QCOMPARE(outcome.succeeded, !values.isEmpty());
        if (values.isEmpty()) {
            QCOMPARE(outcome.error.httpCode, 500);
            return;
        }
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(outcome.values.at(i).toString(), values.at(i).toString());
    }

    void readsCopyTaskCancellation_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("result"); // 1 true, 0 false, -1 failed
        QTest::newRow("cancelled") << QByteArray(R"({"success": true})") << 1;
        QTest::newRow("missing") << QByteArray("{}") << 0;
        QTest::newRow("not json") << QByteArray("success") << -1;
    }

    // The cancel request accepts only a JSON body: the plain word "success", which the
    // file-operation requests accept, fails here, and a JSON object without "success" reads as
    // false.
    void readsCopyTaskCancellation()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, result);
        harness.answer("/api2/copy/task/", 200, body);
        CancelMoveCopyFileTaskRequest request(harness.account(), "t1");
        const Outcome outcome = Harness::run(request);
        QCOMPARE(outcome.failed, result < 0);
        if (result >= 0)
            QCOMPARE(outcome.values.at(0).toBool(), result == 1);
    }
};

TOVRIN_TEST_MAIN(TestFileOpRequests)
#include "tst_fileoprequests.moc"
