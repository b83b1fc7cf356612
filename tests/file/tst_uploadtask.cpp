// Uploads through the transfer manager against the fake server, over HTTP and
// HTTPS: chunks and their resume, the fast upload by digest, the reply forms
// and the texts of failures.

#include "common/freeport.h"
#include "common/testmain.h"
#include "common/transferfixture.h"
#include "common/warning-log.h"
#include "file/upload-task.h"
#include "platform/filetimes.h"

#include <QCryptographicHash>

#include <sys/stat.h>

using namespace transferfixture;

// Each test starts a fresh fake server through useServer and loses it again in cleanup, so nothing
// a test stores, records or faults carries over to the next. A test writes a local file under the
// fixture's cache, may add fault rules that answer, hold or rewrite requests under a server path,
// and then drives the upload through the fixture. It then checks four things: the task state and
// its error text, copied out through uploadState; the requests the server recorded; the user
// messages and log lines; and the local file's times. The metatype declaration lets FaultRule
// travel in a QVariant.
Q_DECLARE_METATYPE(FaultRule)

namespace {

// A fixed time in seconds since the epoch. It serves both as the server's mtime for files written
// into its model and as local file times, so checks can compare it against toSecsSinceEpoch.
const qint64 T = 1600000000;
// The chunk size seen in the expected Content-Range values is one MiB, so 1048576 bytes per chunk.
const int MiB = 1048576;
// Every library API request in these tests sits under this path; the tests find link, detail and
// fast-upload requests by prefixing it.
const QString kLinkPrefix = QStringLiteral("/api2/repos/") + kLib;

// Lists each recorded chunk's Content-Range header in the order the requests were recorded, so a
// test can compare the exact byte ranges sent.
QList<QByteArray> contentRanges(const QList<RecordedRequest> &chunks)
{
    QList<QByteArray> ranges;
    for (const RecordedRequest &chunk : chunks)
        ranges << chunk.header("Content-Range");
    return ranges;
}

} // namespace

// Holds one TransferFixture at a time. QtTest runs each private slot as a test, feeding it the
// rows of its _data slot and calling cleanup after it.
class TestUploadTask : public QObject
{
    Q_OBJECT
    std::unique_ptr<TransferFixture> fx;

    // Replaces any earlier fixture, so a test that calls this gets an empty server model and an
    // empty request record; the flag picks HTTPS.
    void useServer(bool https = false) { fx = std::make_unique<TransferFixture>(https); }

private slots:
    // Destroying the fixture after every test ends its server, its faults and its held requests
    // before the next test builds its own.
    void cleanup() { fx.reset(); }

    void sendsANewFileInChunks_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    // 5000000 bytes is less than the fast-upload threshold, so the file goes only in chunks: four
    // of 1048576 bytes and a last one of 5000000 - 4194304 = 805696 bytes.
    void sendsANewFileInChunks()
    {
        QFETCH(bool, https);
        useServer(https);
        const QByteArray content = patterned(5000000);
        const QString local = TransferFixture::localPath("/new/up.bin");
        TransferFixture::writeLocal(local, content);
        QSignalSpy done(FileMgr::instance(), &FileMgr::signal_upload_done);
        apitest::LogCapture log;

        QVERIFY(fx->upload("/new/up.bin"));
        // On failure the message shows the user texts and the captured log, since the state alone
        // says nothing of the cause.
        QVERIFY2(TransferFixture::uploadState("/new/up.bin") == TASK_NONE,
                 qPrintable(fx->messageTexts().join('\n') + "\n" + apitest::LogCapture::lines().join('\n')));
        QCOMPARE(done.size(), 1);
        // The done signal carries the library and the path in the library, not the local path.
        QCOMPARE(done.first(), (QList<QVariant>{kLib, "/new/up.bin"}));
        QCOMPARE(fx->server->model().fileContent(kLib, "/new/up.bin").value_or(QByteArray()), content);
        QCOMPARE(fx->messageTexts(), (QStringList{"up.bin upload started.", "up.bin upload successful."}));

        const QList<RecordedRequest> chunks = fx->requestsUnder("/transfer/up/");
        // Each range is inclusive and carries the total size after the slash; the last one ends at
        // 4999999, one less than the size.
        QCOMPARE(contentRanges(chunks), (QList<QByteArray>{"bytes 0-1048575/5000000", "bytes 1048576-2097151/5000000",
                                                           "bytes 2097152-3145727/5000000",
                                                           "bytes 3145728-4194303/5000000",
                                                           "bytes 4194304-4999999/5000000"}));
        // The recorded request says whether it came over TLS, which must match the row's scheme.
        QCOMPARE(chunks.first().tls, https);
        const QString digest = QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
        const QString uploadId = chunks.first().part("upload_id")->content;
        // The upload id is 32 characters and differs from the SHA-1 hex digest of the content, so
        // it is not the digest.
        QCOMPARE(uploadId.size(), 32);
        QVERIFY(uploadId != digest);
        QCOMPARE(QString::fromUtf8(chunks.first().part("parent_dir")->content), QString("/new"));
        // No upload address, digest or upload id reaches the log.
        QVERIFY(apitest::LogCapture::linesWith("/transfer/up/").isEmpty());
        QVERIFY(apitest::LogCapture::linesWith(digest).isEmpty());
        QVERIFY(apitest::LogCapture::linesWith(uploadId).isEmpty());
        // The partial-upload step does show in the log, even though its address, digest and id
        // must not.
        QVERIFY(!apitest::LogCapture::linesWith("partial-upload").isEmpty());
        // The upload-link request names the target path in its p query value.
        QCOMPARE(fx->requestsUnder(kLinkPrefix + "/upload-link/").first().queryValue("p"), QString("/new/up.bin"));
        QVERIFY(fx->requestsUnder(kLinkPrefix + "/fast-upload/").isEmpty());

        // The local file carries the server's time of the new version.
        const qint64 serverTime = fx->server->model().library(kLib)->entry("/new/up.bin")->mtime;
        // Both the creation time and the modification time of the local file take the server's
        // mtime of the stored entry.
        QCOMPARE(fileCreationTime(local), serverTime);
        QCOMPARE(QFileInfo(local).lastModified().toSecsSinceEpoch(), serverTime);
        // Any signature error the fake server found in the requests would fail the test here.
        QVERIFY(fx->server->signatureErrors().isEmpty());
    }

    // With the file already in the server's model, the task must ask for an update link and send
    // to the update address instead of creating a new file.
    void updatesAnExistingFile()
    {
        useServer();
        fx->server->model().writeFile(kLib, "/doc.txt", "old words", T);
        const QByteArray content = "new words, more of them";
        TransferFixture::writeLocal(TransferFixture::localPath("/doc.txt"), content);
        QVERIFY(fx->upload("/doc.txt"));
        QCOMPARE(TransferFixture::uploadState("/doc.txt"), int(TASK_NONE));
        QCOMPARE(fx->server->model().fileContent(kLib, "/doc.txt").value_or(QByteArray()), content);
        QCOMPARE(fx->requestsUnder(kLinkPrefix + "/update-link/").size(), 1);
        QVERIFY(fx->requestsUnder(kLinkPrefix + "/upload-link/").isEmpty());
        const RecordedRequest chunk = fx->requestsUnder("/transfer/update/").first();
        // An update chunk names the file it replaces in target_file, and its file part carries
        // only the base name.
        QCOMPARE(QString::fromUtf8(chunk.part("target_file")->content), QString("/doc.txt"));
        QCOMPARE(chunk.part("file")->fileName, QString("doc.txt"));
    }

    // A failed chunk leaves the server's bytes; asked again, the upload continues after them.
    void resumesAfterWhatTheServerHolds()
    {
        useServer();
        const QByteArray content = patterned(3500000, 1);
        TransferFixture::writeLocal(TransferFixture::localPath("/r.bin"), content);
        // skip = 2 lets the first two chunks through and times = 1 fails only the third, with the
        // 500 body becoming the task's error text. 3500000 bytes make four chunks, so the failure
        // comes after 2097152 bytes.
        FaultRule third = FaultRule::answer("/transfer/up/", 500, "chunk trouble", FaultRule::Match::Prefix);
        third.skip = 2;
        third.times = 1;
        fx->server->addFault(third);
        QVERIFY(fx->upload("/r.bin"));
        DownLoadTask copy;
        QCOMPARE(TransferFixture::uploadState("/r.bin", &copy), int(UPLOAD_FAILED));
        QCOMPARE(copy.m_error_msg, QString("chunk trouble"));
        // The server stores nothing until the last chunk, so the failed upload leaves no file in
        // the model.
        QVERIFY(!fx->server->model().exists(kLib, "/r.bin"));

        // Clearing the record makes the range check below see only the second attempt's requests.
        fx->server->clearRequests();
        // Re-adding the same path while its task has failed is expected to return UPLOAD_FAILED.
        QCOMPARE(FileMgr::instance()->addUploadTask(kLib, "/r.bin", TransferFixture::localPath("/r.bin"), LEVEL_NORMAL),
                 int(UPLOAD_FAILED));
        QVERIFY(fx->upload("/r.bin"));
        QCOMPARE(TransferFixture::uploadState("/r.bin"), int(TASK_NONE));
        QCOMPARE(fx->server->model().fileContent(kLib, "/r.bin").value_or(QByteArray()), content);
        // Only the third and fourth chunks go again: 2097152 to 3145727, then 3145728 to 3499999,
        // the last byte of the 3500000.
        QCOMPARE(contentRanges(fx->requestsUnder("/transfer/up/")),
                 (QList<QByteArray>{"bytes 2097152-3145727/3500000", "bytes 3145728-3499999/3500000"}));
        // The same upload id both times: the file and the task did not change.
        QCOMPARE(fx->requestsUnder(kLinkPrefix + "/partial-upload/").first().queryValue("upload_id"),
                 QString::fromUtf8(fx->requestsUnder("/transfer/up/").first().part("upload_id")->content));
    }

    void emptyFileIsSentWhole()
    {
        useServer();
        // A zero-byte file still makes one request, but without any Content-Range header.
        TransferFixture::writeLocal(TransferFixture::localPath("/empty.txt"), QByteArray());
        QVERIFY(fx->upload("/empty.txt"));
        QCOMPARE(TransferFixture::uploadState("/empty.txt"), int(TASK_NONE));
        QVERIFY(fx->server->model().exists(kLib, "/empty.txt"));
        const QList<RecordedRequest> chunks = fx->requestsUnder("/transfer/up/");
        QCOMPARE(chunks.size(), 1);
        QVERIFY(!chunks.first().hasHeader("Content-Range"));
    }

    // Above 10 MiB the server is first offered the digest.
    void fastUploadByDigest_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("fast");
        // The threshold compares with greater-than: exactly 10485760 bytes is not offered, and
        // 10485761 is.
        QTest::newRow("exactly 10 MiB goes in chunks") << qint64(10 * MiB) << false;
        QTest::newRow("one byte more is offered") << qint64(10 * MiB + 1) << true;
    }

    void fastUploadByDigest()
    {
        QFETCH(qint64, size);
        QFETCH(bool, fast);
        useServer();
        const QByteArray content = patterned(int(size), 2);
        // The same bytes already stored under another path let the server know the digest, so the
        // offer can succeed.
        fx->server->model().writeFile(kLib, "/elsewhere.bin", content, T);
        TransferFixture::writeLocal(TransferFixture::localPath("/copy.bin"), content);
        QVERIFY(fx->upload("/copy.bin"));
        QCOMPARE(TransferFixture::uploadState("/copy.bin"), int(TASK_NONE));
        QCOMPARE(fx->server->model().fileContent(kLib, "/copy.bin").value_or(QByteArray()), content);
        const QList<RecordedRequest> offers = fx->requestsUnder(kLinkPrefix + "/fast-upload/");
        QCOMPARE(offers.size(), fast ? 1 : 0);
        // A successful offer replaces the chunks entirely; without one, the chunks are the only
        // way the bytes go.
        QCOMPARE(fx->requestsUnder("/transfer/up/").isEmpty(), fast);
        if (fast) {
            // The offer's form carries the SHA-1 hex digest in d, replace as 0 and the size in
            // decimal.
            QCOMPARE(offers.first().formValue("d"), QString(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()));
            QCOMPARE(offers.first().formValue("replace"), QString("0"));
            QCOMPARE(offers.first().formValue("size"), QString::number(size));
        }
    }

    void fastUploadFailuresFallBackOrFail_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // An empty message marks rows where the failed offer falls back to chunks; a text marks
        // rows where the task fails with that text and sends nothing more.
        QTest::addColumn<QString>("message"); // empty: the chunks follow and the upload succeeds
        QTest::newRow("500") << 500 << QByteArray("server trouble") << "";
        QTest::newRow("403 without a body") << 403 << QByteArray() << "";
        QTest::newRow("contents unknown") << 200 << QByteArray(R"({"success": false})") << "";
        QTest::newRow("quota") << 403 << QByteArray(R"({"error_msg":"Above quota"})") << "Insufficient storage space";
        QTest::newRow("secret level") << 400 << QByteArray("Invalid secret_level.") << "Invalid secret level.";
    }

    void fastUploadFailuresFallBackOrFail()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        useServer();
        // Seven bytes above 10 MiB, so the digest is offered first in every row.
        const QByteArray content = patterned(10 * MiB + 7, 3);
        TransferFixture::writeLocal(TransferFixture::localPath("/f.bin"), content);
        // The fault answers only the fast-upload request; the link and chunk requests get the
        // server's normal answers.
        fx->server->addFault(FaultRule::answer(kLinkPrefix + "/fast-upload/", status, body));
        QVERIFY(fx->upload("/f.bin"));
        DownLoadTask copy;
        const int state = TransferFixture::uploadState("/f.bin", &copy);
        if (message.isEmpty()) {
            QCOMPARE(state, int(TASK_NONE));
            QCOMPARE(fx->server->model().fileContent(kLib, "/f.bin").value_or(QByteArray()), content);
        } else {
            QCOMPARE(state, int(UPLOAD_FAILED));
            QCOMPARE(copy.m_error_msg, message);
            // A failing offer with a known text stops the task before any chunk is sent.
            QVERIFY(fx->requestsUnder("/transfer/up/").isEmpty());
        }
    }

    void linkFailuresSetTheirTexts_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // Rows with update false fault the upload link for a new file; rows with update true put
        // the file on the server first and fault the update link.
        QTest::newRow("quota") << false << 403 << QByteArray(R"({"error_msg":"Above quota"})")
                               << "Insufficient storage space";
        // An unknown 403 body becomes the error text as it stands.
        QTest::newRow("403 unknown keeps the body") << false << 403 << QByteArray("odd refusal") << "odd refusal";
        QTest::newRow("404 parent") << false << 404 << QByteArray("Not found.") << "Invalid parent folder.";
        // For a new file the earlier text is the detail step's answer.
        QTest::newRow("404 keeps the earlier text") << false << 404 << QByteArray("gone")
                                                    << R"({"error_msg":"File not found."})";
        QTest::newRow("other status") << false << 500 << QByteArray("Parent dir doesn't exist.")
                                      << "Parent folder doesn't exist.";
        QTest::newRow("update quota") << true << 403 << QByteArray("Above quota") << "Insufficient storage space";
        QTest::newRow("update unknown") << true << 500 << QByteArray("trouble") << "Network link failed.";
    }

    void linkFailuresSetTheirTexts()
    {
        QFETCH(bool, update);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        useServer();
        // Only an existing server file makes the task take the update path whose link the row
        // faults.
        if (update)
            fx->server->model().writeFile(kLib, "/q.txt", "old", T);
        TransferFixture::writeLocal(TransferFixture::localPath("/q.txt"), "new");
        fx->server->addFault(
            FaultRule::answer(kLinkPrefix + (update ? "/update-link/" : "/upload-link/"), status, body));
        QVERIFY(fx->upload("/q.txt"));
        DownLoadTask copy;
        QCOMPARE(TransferFixture::uploadState("/q.txt", &copy), int(UPLOAD_FAILED));
        QCOMPARE(copy.m_error_msg, message);
        // A link failure still shows the started message before the failed one.
        QCOMPARE(fx->messageTexts(), (QStringList{"q.txt upload started.", "q.txt upload failed."}));
    }

    // A file that changes between its hash and its chunks never reaches the server mixed.
    void fileChangedWhileUploadingFails()
    {
        useServer();
        const QString local = TransferFixture::localPath("/c.bin");
        TransferFixture::writeLocal(local, patterned(2 * MiB, 4));
        // Holding the partial-upload request stops the task after it has hashed the file and
        // before it sends any chunk.
        fx->server->addFault(FaultRule::hold(kLinkPrefix + "/partial-upload/"));
        FileMgr::instance()->addUploadTask(kLib, "/c.bin", local, LEVEL_NORMAL);
        // Waiting until the held request is recorded makes sure the hash was taken from the first
        // contents.
        QVERIFY(TransferFixture::tickUntil([&] { return !fx->requestsUnder(kLinkPrefix + "/partial-upload/").isEmpty(); }));
        QFile file(local);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Writing at MiB + 5 changes bytes inside the second MiB while keeping the size at 2 MiB,
        // so only the contents and the times differ.
        file.seek(MiB + 5);
        file.write("changed");
        file.close();
        // The last time argument becomes the modification time, as the lastModified check against
        // T + 7 in the next test shows; here it moves to T + 3.
        QVERIFY(setFileTimes(local, T, T, T + 3));
        // Once released, the held request is answered, and the task must find the change before
        // its first chunk.
        fx->server->releaseHeld();
        QVERIFY(TransferFixture::tickUntil([] { return TransferFixture::uploadState("/c.bin") == UPLOAD_FAILED; }));
        DownLoadTask copy;
        TransferFixture::uploadState("/c.bin", &copy);
        QCOMPARE(copy.m_error_msg, QString("The file changed while it was uploaded."));
        // The task fails without sending any chunk of the mixed contents.
        QVERIFY(fx->requestsUnder("/transfer/up/").isEmpty());
    }

    // Saved again while its last chunk was on the way: the server holds the
    // earlier version, so the newer file must not be stamped as synchronised.
    void fileChangedAfterItsLastChunkIsNotStamped()
    {
        useServer();
        const QString local = TransferFixture::localPath("/late.txt");
        TransferFixture::writeLocal(local, "first version");
        QVERIFY(setFileTimes(local, T, T, T));
        // Every chunk request is held. The two-version file is small and makes one chunk, so the
        // first held request is the last chunk.
        fx->server->addFault(FaultRule::hold("/transfer/up/", FaultRule::Match::Prefix));
        QSignalSpy done(FileMgr::instance(), &FileMgr::signal_upload_done);
        FileMgr::instance()->addUploadTask(kLib, "/late.txt", local, LEVEL_NORMAL);
        QVERIFY(TransferFixture::tickUntil([&] { return !fx->requestsUnder("/transfer/up/").isEmpty(); }));
        // The rewrite happens while the only chunk waits for its answer, after the task read the
        // first version.
        TransferFixture::writeLocal(local, "second version");
        QVERIFY(setFileTimes(local, T, T, T + 7));
        fx->server->releaseHeld();
        QVERIFY(TransferFixture::tickUntil([] { return TransferFixture::uploadState("/late.txt") != UPLOADING; }));
        // A condition that never holds makes this tick until its limit of 300, letting any late
        // stamping or signal happen before the checks.
        TransferFixture::tickUntil([] { return false; }, 300);

        DownLoadTask copy;
        QCOMPARE(TransferFixture::uploadState("/late.txt", &copy), int(UPLOAD_FAILED));
        QCOMPARE(copy.m_error_msg, QString("The file changed while it was uploaded."));
        QVERIFY(done.isEmpty());
        // The server keeps the first version, which is what the chunk carried.
        QCOMPARE(fx->server->model().fileContent(kLib, "/late.txt").value_or(QByteArray()), QByteArray("first version"));
        // The local file keeps the times of its rewrite, T + 7 and creation T, instead of the
        // server's mtime.
        QCOMPARE(QFileInfo(local).lastModified().toSecsSinceEpoch(), T + 7);
        QCOMPARE(fileCreationTime(local), T);

        // Asked again, the newer version goes.
        fx->server->clearFaults();
        QVERIFY(fx->upload("/late.txt"));
        QCOMPARE(TransferFixture::uploadState("/late.txt"), int(TASK_NONE));
        QCOMPARE(fx->server->model().fileContent(kLib, "/late.txt").value_or(QByteArray()), QByteArray("second version"));
    }

    // Only the server's final answer to the chunk that carries the last byte
    // ends an upload. Any other answer to a chunk (none, a redirect that names
    // no address, a body the server does not give, the final answer too
    // early, a request for more after the last byte) fails the task with a
    // reason; asked again, the upload goes on and the server gets it whole.
    void answersThatConfirmNothingFailTheChunk_data()
    {
        QTest::addColumn<bool>("update");
        // 3 * MiB - 100 bytes make three chunks, 0, 1 and 2, the last holding 1048476 bytes.
        QTest::addColumn<int>("chunk"); // the answered chunk's number, from 0 (of 3)
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        const QString empty = "The server's answer to the chunk is empty.";
        const QString foreign = "The server's answer to the chunk is not one it gives.";
        const QString redirect = "The server answered the chunk with status 302, which confirms nothing.";
        const QString early = "The server ended the upload before it had the whole file.";
        // Two kinds times two chunk positions times five answers, plus six last-chunk answers per
        // kind, give 32 rows.
        for (const bool update : {false, true}) {
            const char *kind = update ? "update, " : "new file, ";
            for (const int chunk : {0, 1}) {
                const QByteArray at = chunk == 0 ? "first chunk: " : "middle chunk: ";
                const auto row = [&](const char *name) -> QTestData & {
                    // kind is a plain string and at a QByteArray, so their sum is a QByteArray
                    // whose constData names the row.
                    return QTest::newRow((kind + at + name).constData());
                };
                row("empty 200") << update << chunk << 200 << QByteArray() << empty;
                row("204") << update << chunk << 204 << QByteArray() << empty;
                row("302 without Location") << update << chunk << 302 << QByteArray() << redirect;
                row("not JSON") << update << chunk << 200 << QByteArray("<html>OK</html>") << foreign;
                row("the final answer") << update << chunk << 200 << QByteArray(R"([{"id":"x","mtime":5}])")
                                        << early;
            }
            const auto last = [&](const char *name) -> QTestData & {
                // Two plain strings cannot be added, so kind is wrapped in a QByteArray before the
                // last-chunk label is appended.
                return QTest::newRow((QByteArray(kind) + "last chunk: " + name).constData());
            };
            // A {"success":true} answer to the chunk that carries the last byte is reported as a
            // request for more than the file.
            last("more wanted") << update << 2 << 200 << QByteArray(R"({"success":true})")
                                << "The server asked for more than the whole file.";
            // The last chunk's answer decides: it must name the stored file.
            const QString namesNone = "The server's answer to the chunk names no stored file.";
            last("empty object") << update << 2 << 200 << QByteArray("{}") << namesNone;
            last("empty array") << update << 2 << 200 << QByteArray("[]") << namesNone;
            last("success false") << update << 2 << 200 << QByteArray(R"({"success": false})") << namesNone;
            last("error said with 200") << update << 2 << 200 << QByteArray(R"({"error_msg": "Above quota"})")
                                        << "Above quota";
            // The sent size 3145628 is the content's 3 * MiB - 100 bytes, so a stored size of 5
            // does not confirm it.
            last("another size") << update << 2 << 200 << QByteArray(R"([{"id":"x","name":"edit.bin","size":5}])")
                                 << "The server holds 5 bytes of the 3145628 sent.";
        }
    }

    void answersThatConfirmNothingFailTheChunk()
    {
        QFETCH(bool, update);
        QFETCH(int, chunk);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        useServer();
        const QByteArray old = "the version the server holds";
        if (update)
            fx->server->model().writeFile(kLib, "/edit.bin", old, T);
        // Three chunks, so each row can fault the first, the middle or the last one.
        const QByteArray content = patterned(3 * MiB - 100, 6);
        TransferFixture::writeLocal(TransferFixture::localPath("/edit.bin"), content);
        const QString chunks = update ? "/transfer/update/" : "/transfer/up/";
        FaultRule rule = FaultRule::answer(chunks, status, body, FaultRule::Match::Prefix);
        // skip = chunk lets the earlier chunks through and times = 1 faults only the chosen one,
        // so the retry gets normal answers.
        rule.skip = chunk;
        rule.times = 1;
        fx->server->addFault(rule);
        QSignalSpy done(FileMgr::instance(), &FileMgr::signal_upload_done);

        QVERIFY(fx->upload("/edit.bin"));
        DownLoadTask copy;
        QCOMPARE(TransferFixture::uploadState("/edit.bin", &copy), int(UPLOAD_FAILED));
        QCOMPARE(copy.m_error_msg, reason);
        // chunk + 1 requests show that no chunk went after the faulted one.
        QCOMPARE(fx->requestsUnder(chunks).size(), chunk + 1);
        QVERIFY(done.isEmpty());
        // A failed update leaves the old server version; a failed new file leaves nothing stored.
        if (update)
            QCOMPARE(fx->server->model().fileContent(kLib, "/edit.bin").value_or(QByteArray()), old);
        else
            QVERIFY(!fx->server->model().exists(kLib, "/edit.bin"));

        FileMgr::instance()->addUploadTask(kLib, "/edit.bin", TransferFixture::localPath("/edit.bin"), LEVEL_NORMAL);
        QVERIFY(fx->upload("/edit.bin"));
        QCOMPARE(TransferFixture::uploadState("/edit.bin"), int(TASK_NONE));
        // The retry raises the done signal once, and the first attempt never did.
        QCOMPARE(done.size(), 1);
        QCOMPARE(fx->server->model().fileContent(kLib, "/edit.bin").value_or(QByteArray()), content);
    }

    // The server stored the file and says so in its own words: a size in
    // any number form, in a string of digits, or not at all, is read by its
    // value. A new version is stored where it was sent, whatever name the
    // answer gives it (another Unicode form, a path): the local copy stays.
    void finalAnswersAreReadByValue_data()
    {
        const QByteArray nfc = QString("caf\u00e9.txt").toUtf8();
        const QByteArray nfd = QString("cafe\u0301.txt").toUtf8();
        QTest::addColumn<bool>("update");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        // "new words" is 9 bytes, so the server's normal answer carries "size":9, which each row
        // rewrites.
        const QByteArray size = "\"size\":9";
        for (const bool update : {false, true}) {
            const QByteArray kind = update ? "update, " : "new file, ";
            const auto row = [&](const char *name) -> QTestData & { return QTest::newRow((kind + name).constData()); };
            row("size 9.0") << update << size << QByteArray("\"size\":9.0");
            row("size 0.9e1") << update << size << QByteArray("\"size\":0.9e1");
            row("size \"9\"") << update << size << QByteArray("\"size\":\"9\"");
            row("size null") << update << size << QByteArray("\"size\":null");
            // Removing the comma along with the size field keeps the answer valid JSON without any
            // size.
            row("no size") << update << "," + size << QByteArray();
        }
        QTest::newRow("update, the name in another form")
            << true << "\"name\":\"" + nfc + '"' << "\"name\":\"" + nfd + '"';
        QTest::newRow("update, a path for a name")
            << true << "\"name\":\"" + nfc + '"' << "\"name\":\"/elsewhere/" + nfc + '"';
    }

    void finalAnswersAreReadByValue()
    {
        QFETCH(bool, update);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        useServer();
        const QString path = QString("/v/caf\u00e9.txt");
        const QString local = TransferFixture::localPath(path);
        if (update)
            fx->server->model().writeFile(kLib, path, "old words", T);
        TransferFixture::writeLocal(local, "new words");
        const QString chunks = update ? "/transfer/update/" : "/transfer/up/";
        // swapInAnswer rewrites the from bytes to the to bytes in the server's real answer to
        // every chunk request under the prefix.
        fx->server->addFault(FaultRule::swapInAnswer(chunks, from, to, FaultRule::Match::Prefix));
        QSignalSpy done(FileMgr::instance(), &FileMgr::signal_upload_done);

        QVERIFY(fx->upload(path));
        DownLoadTask copy;
        QVERIFY2(TransferFixture::uploadState(path, &copy) == TASK_NONE, qPrintable(copy.m_error_msg));
        QCOMPARE(done.size(), 1);
        QCOMPARE(fx->server->model().fileContent(kLib, path).value_or(QByteArray()), QByteArray("new words"));
        // The local copy stays where it is, stamped with the server's time.
        QCOMPARE(QDir(QFileInfo(local).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList(QFileInfo(local).fileName()));
        QCOMPARE(TransferFixture::readLocal(local), QByteArray("new words"));
        QCOMPARE(QFileInfo(local).lastModified().toSecsSinceEpoch(),
                 fx->server->model().library(kLib)->entry(path)->mtime);
    }

    // A new file's final answer (the last chunk's, the fast upload's) that
    // names another file than the one sent confirms nothing: the upload
    // fails, its local copy stays where it is, unstamped, and asked again the
    // upload goes on from what the server holds. A numbered form of the name
    // (the server kept the file beside one that took the name meanwhile)
    // takes the local copy along; the name in another Unicode form is the
    // name sent.
    void finalAnswerNamingAnotherFile_data()
    {
        const QString sent = QString("caf\u00e9.txt");
        const QString numbered = QString("caf\u00e9 (1).txt");
        QTest::addColumn<bool>("fast");
        // For chunk rows this is the name field of the last chunk's answer; for fast rows it is
        // the path field of the fast-upload answer.
        QTest::addColumn<QString>("named"); // the chunk answer's name, the fast upload's path
        QTest::addColumn<QString>("kept"); // where the local copy is once done; empty: the upload failed
        QTest::addColumn<QString>("reason"); // the other file, as the failure names it
        QTest::newRow("the name sent") << false << sent << sent << "";
        QTest::newRow("a numbered form") << false << numbered << numbered << "";
        // The combining-accent form counts as the name sent, so the local copy keeps its own form.
        QTest::newRow("another Unicode form") << false << QString("cafe\u0301.txt") << sent << "";
        QTest::newRow("another name") << false << "b.txt" << "" << "b.txt";
        QTest::newRow("another case") << false << "Caf\u00e9.txt" << "" << "Caf\u00e9.txt";
        // A name that climbs a folder is taken as another file, not followed.
        QTest::newRow("the folder above") << false << "../x" << "" << "../x";
        QTest::newRow("a path") << false << "/elsewhere/" + sent << "" << "/elsewhere/" + sent;
        QTest::newRow("fast: the path sent") << true << "/v/" + sent << sent << "";
        QTest::newRow("fast: a numbered form") << true << "/v/" + numbered << numbered << "";
        QTest::newRow("fast: another name") << true << "/v/b.txt" << "" << "b.txt";
        QTest::newRow("fast: another folder") << true << "/elsewhere/" + sent << "" << "/elsewhere/" + sent;
    }

    void finalAnswerNamingAnotherFile()
    {
        QFETCH(bool, fast);
        QFETCH(QString, named);
        QFETCH(QString, kept);
        QFETCH(QString, reason);
        useServer();
        const QString name = QString("caf\u00e9.txt");
        const QString path = "/v/" + name;
        const QString local = TransferFixture::localPath(path);
        const QDir localFolder(QFileInfo(local).path());
        // One byte above kFastUploadAbove makes the task offer the digest, and a small text goes
        // in one chunk.
        const QByteArray content = fast ? patterned(int(UpLoadTask::kFastUploadAbove) + 1, 7) : "new words";
        if (fast) // contents the server has: the digest is enough
            fx->server->model().writeFile(kLib, "/held/copy.bin", content, T);
        TransferFixture::writeLocal(local, content);
        // Setting all times to T lets the failing rows prove that the local file was not stamped.
        QVERIFY(setFileTimes(local, T, T, T));
        const QByteArray field = fast ? "\"path\":\"" : "\"name\":\"";
        FaultRule rule = FaultRule::swapInAnswer(fast ? kLinkPrefix + "/fast-upload/" : "/transfer/up/",
                                                 field + (fast ? path : name).toUtf8() + '"',
                                                 field + named.toUtf8() + '"', FaultRule::Match::Prefix);
        // times = 1 rewrites only the first answer, so the retry in the failing rows sees the
        // server's true one.
        rule.times = 1;
        fx->server->addFault(rule);
        QSignalSpy done(FileMgr::instance(), &FileMgr::signal_upload_done);
        // Read lazily, since the server entry and its mtime exist only once the upload is stored.
        const auto serverTime = [&] { return fx->server->model().library(kLib)->entry(path)->mtime; };

        QVERIFY(fx->upload(path));
        DownLoadTask copy;
        if (!kept.isEmpty()) {
            QVERIFY2(TransferFixture::uploadState(path, &copy) == TASK_NONE, qPrintable(copy.m_error_msg));
            QCOMPARE(done.size(), 1);
            // With a numbered name the local copy is renamed to it; otherwise it keeps the name
            // sent.
            QCOMPARE(localFolder.entryList(QDir::Files | QDir::Hidden), QStringList(kept));
            QCOMPARE(TransferFixture::readLocal(localFolder.filePath(kept)), content);
            QCOMPARE(QFileInfo(localFolder.filePath(kept)).lastModified().toSecsSinceEpoch(), serverTime());
            return;
        }
        QCOMPARE(TransferFixture::uploadState(path, &copy), int(UPLOAD_FAILED));
        // The failure text ends with the name or path from the answer, as the answer gave it.
        QCOMPARE(copy.m_error_msg, "The server's answer names another file than the one sent: " + reason);
        QVERIFY(done.isEmpty());
        QCOMPARE(localFolder.entryList(QDir::Files | QDir::Hidden), QStringList(name));
        // A failed final answer leaves the local file's time at T.
        QCOMPARE(QFileInfo(local).lastModified().toSecsSinceEpoch(), T);

        // The retry needs no re-adding here, and it ends with the file under the path sent,
        // stamped with the server's time.
        QVERIFY(fx->upload(path));
        QVERIFY2(TransferFixture::uploadState(path, &copy) == TASK_NONE, qPrintable(copy.m_error_msg));
        QCOMPARE(done.size(), 1);
        QCOMPARE(fx->server->model().fileContent(kLib, path).value_or(QByteArray()), content);
        QCOMPARE(localFolder.entryList(QDir::Files | QDir::Hidden), QStringList(name));
        QCOMPARE(QFileInfo(local).lastModified().toSecsSinceEpoch(), serverTime());
    }

    // A failed chunk says why in words: the server's own message where its
    // answer has one, never its raw JSON.
    void failedChunkShowsTheServersMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("error_msg") << 403 << QByteArray(R"({"error_msg": "Above quota"})") << "Above quota";
        // Without error_msg, the error field gives the text.
        QTest::newRow("error") << 500 << QByteArray(R"({"error": "Internal trouble"})") << "Internal trouble";
        // A plain text body becomes the message with its trailing newline removed.
        QTest::newRow("text") << 502 << QByteArray("Bad gateway\n") << "Bad gateway";
        // With no body at all, the text names the chunk's status code.
        QTest::newRow("no body") << 500 << QByteArray() << "The server answered the chunk with status 500.";
    }

    void failedChunkShowsTheServersMessage()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        useServer();
        TransferFixture::writeLocal(TransferFixture::localPath("/m.txt"), "words");
        // The fault has no times limit; "words" makes a single chunk, so that one chunk fails.
        fx->server->addFault(FaultRule::answer("/transfer/up/", status, body, FaultRule::Match::Prefix));
        QVERIFY(fx->upload("/m.txt"));
        DownLoadTask copy;
        QCOMPARE(TransferFixture::uploadState("/m.txt", &copy), int(UPLOAD_FAILED));
        QCOMPARE(copy.m_error_msg, message);
    }

    // An answer without a time stamps the file's own time, not 1970.
    void replyWithoutTimeKeepsTheFilesTime()
    {
        useServer();
        const QString local = TransferFixture::localPath("/nt.txt");
        TransferFixture::writeLocal(local, "no time");
        QVERIFY(setFileTimes(local, T, T, T));
        // The answer names the file but has no mtime, so the task must fall back to the local
        // file's times.
        fx->server->addFault(FaultRule::answer("/transfer/up/", 200, R"([{"id":"x1","name":"nt.txt"}])",
                                               FaultRule::Match::Prefix));
        QVERIFY(fx->upload("/nt.txt"));
        QCOMPARE(TransferFixture::uploadState("/nt.txt"), int(TASK_NONE));
        // Both local times stay at T, so neither was set from a missing server time.
        QCOMPARE(fileCreationTime(local), T);
        QCOMPARE(QFileInfo(local).lastModified().toSecsSinceEpoch(), T);
    }

    // Only the server's word that the file is missing makes it a new file.
    void failedExistenceCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("uploaded");
        QTest::newRow("404: a new file") << 404 << true;
        // A 500 from the detail step leaves existence unknown. The task then fails instead of
        // asking for an upload link, which would store a second copy beside the existing one.
        QTest::newRow("500: not known, no duplicate") << 500 << false;
    }

    void failedExistenceCheck()
    {
        QFETCH(int, status);
        QFETCH(bool, uploaded);
        useServer();
        fx->server->model().writeFile(kLib, "/e.txt", "old", T);
        TransferFixture::writeLocal(TransferFixture::localPath("/e.txt"), "new");
        // Only the detail request is faulted; with the 404 row the upload then goes by upload-link
        // as for a new file.
        fx->server->addFault(FaultRule::answer(kLinkPrefix + "/file/detail/", status, "detail trouble"));
        QVERIFY(fx->upload("/e.txt"));
        QCOMPARE(TransferFixture::uploadState("/e.txt"), uploaded ? int(TASK_NONE) : int(UPLOAD_FAILED));
        QCOMPARE(fx->requestsUnder(kLinkPrefix + "/upload-link/").size(), uploaded ? 1 : 0);
    }

    void missingSourceFails()
    {
        useServer();
        // No local file is written, so the task fails before asking for any link.
        QVERIFY(fx->upload("/gone.txt"));
        QCOMPARE(TransferFixture::uploadState("/gone.txt"), int(UPLOAD_FAILED));
        QVERIFY(fx->requestsUnder(kLinkPrefix + "/upload-link/").isEmpty());
    }

    // A link in the cache is never followed: neither the bytes nor the times
    // of what it points to are touched. A pipe fails too, instead of holding
    // the hash until a writer comes.
    void whatIsNoPlainFileIsNotUploaded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link") << "link";
        QTest::newRow("pipe") << "pipe";
    }

    void whatIsNoPlainFileIsNotUploaded()
    {
        QFETCH(QString, kind);
        useServer();
        // The pointee lives outside the cache, in a folder removed at the end of the test.
        QTemporaryDir outside;
        const QString pointee = outside.filePath("elsewhere.txt");
        TransferFixture::writeLocal(pointee, "elsewhere");
        QVERIFY(setFileTimes(pointee, T, T, T));
        const QString path = "/" + kind + ".txt";
        const QString local = TransferFixture::localPath(path);
        // The cache folder may not exist yet, and neither a link nor a pipe can be made without
        // it.
        QVERIFY(QDir().mkpath(QFileInfo(local).path()));
        if (kind == "link")
            QVERIFY(QFile::link(pointee, local));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(local).constData(), 0600), 0);
        QVERIFY(fx->upload(path));
        QCOMPARE(TransferFixture::uploadState(path), int(UPLOAD_FAILED));
        QVERIFY(!fx->server->model().exists(kLib, path));
        // Neither kind reaches any transfer address, chunk or update.
        QVERIFY(fx->requestsUnder("/transfer/").isEmpty());
        // The link row shows that the pointee's time was not touched; in the pipe row nothing
        // points at it.
        QCOMPARE(QFileInfo(pointee).lastModified().toSecsSinceEpoch(), T);
    }

    // A chunk sent whole waits for its answer, not for its bytes to move: a
    // server may assemble the file first. The wait for the answer, short
    // here, ends it, the idle guard's interval being far longer.
    void chunkSentWholeWaitsForItsAnswer()
    {
        useServer();
        // The answer wait is 300 ms, which matches the error text below.
        TransferIdleGuard::setAnswerMs(300);
        TransferFixture::writeLocal(TransferFixture::localPath("/st.bin"), patterned(100000, 5));
        fx->server->addFault(FaultRule::hold("/transfer/up/", FaultRule::Match::Prefix));
        WarningLog warnings;
        QVERIFY(fx->upload("/st.bin"));
        // The hold is released only after the task has already given up, so no answer came in
        // time.
        fx->server->releaseHeld();
        DownLoadTask copy;
        QCOMPARE(TransferFixture::uploadState("/st.bin", &copy), int(UPLOAD_FAILED));
        QCOMPARE(copy.m_error_msg, QString("No answer came within 300 ms after the transfer was sent."));
        // The failure must come from the answer wait, not from the idle guard's stall warning.
        QVERIFY2(warnings.lines.filter("stalled").isEmpty(), qPrintable(warnings.lines.join('\n')));
    }

    // A chunk that fails while its bytes are still to go (its address
    // refuses the connection) leaves no guard behind to report a stall
    // later. A server's refusal comes too late for that here: over loopback
    // the system takes a whole chunk at once, and the guard then waits for
    // the answer, not for bytes to move.
    void refusedChunkReportsNoStall()
    {
        useServer();
        const int idleMs = 1000;
        TransferIdleGuard::setIdleMs(idleMs);
        // A port that is free and unused, so connecting there is refused.
        const quint16 refusing = freePort(); // claimed by this process, and nothing listens there
        QVERIFY(refusing != 0);
        // The upload-link answer is a JSON string holding the chunk address, which points at the
        // refusing port.
        fx->server->addFault(FaultRule::answer(
            kLinkPrefix + "/upload-link/", 200,
            QStringLiteral("\"http://127.0.0.1:%1/transfer/up/refused\"").arg(refusing).toUtf8()));
        TransferFixture::writeLocal(TransferFixture::localPath("/st.bin"), patterned(100000, 5));
        WarningLog warnings;
        QVERIFY(fx->upload("/st.bin"));
        DownLoadTask copy;
        QCOMPARE(TransferFixture::uploadState("/st.bin", &copy), int(UPLOAD_FAILED));
        QVERIFY2(copy.m_error_msg.contains("refused"), qPrintable(copy.m_error_msg));
        // Waiting twice the idle interval gives any stray guard time to report a stall before the
        // check.
        QTest::qWait(2 * idleMs);
        QVERIFY2(warnings.lines.filter("stalled").isEmpty(), qPrintable(warnings.lines.join('\n')));
    }

    void failureTables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The code column matters only to the upload and update tables; fast rows pass 0.
        QTest::newRow("fast: first row wins") << "fast" << 0 << QByteArray("Above quota; Invalid parent dir.")
                                              << "Insufficient storage space";
        // An empty text from the fast table means no known failure.
        QTest::newRow("fast: nothing known") << "fast" << 0 << QByteArray("odd") << "";
        QTest::newRow("upload 400 secret") << "upload" << 400
                                           << QByteArray("The file secret level cannot be higher than the uploader.")
                                           << "Invalid secret level.";
        // An unknown 400 body gives back the earlier text passed as the last argument.
        QTest::newRow("upload 400 other keeps") << "upload" << 400 << QByteArray("odd") << "earlier";
        QTest::newRow("upload authorize") << "upload" << 0 << QByteArray("need authorize again.")
                                          << "Need authorize again.";
        QTest::newRow("upload network") << "upload" << 0 << QByteArray() << "Network connection failed";
        QTest::newRow("update type") << "update" << 0 << QByteArray("The uploaded file type is not allowed by the system")
                                     << "The updated file type is not allowed by the system.";
        // The code column is cast to a QNetworkReply::NetworkError for the update table.
        QTest::newRow("update proxy") << "update" << 105 << QByteArray() << "Network proxy link failed";
        QTest::newRow("update protocol") << "update" << 301 << QByteArray() << "Network request protocol error.";
    }

    void failureTables()
    {
        QFETCH(QString, table);
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // Each row calls one static text function directly, without any server.
        if (table == "fast")
            QCOMPARE(UpLoadTask::fastUploadFailureText(body), message);
        else if (table == "upload")
            QCOMPARE(UpLoadTask::uploadLinkFailureText(code, body, "earlier"), message);
        else
            QCOMPARE(UpLoadTask::updateLinkFailureText(QNetworkReply::NetworkError(code), body), message);
    }
};

TOVRIN_TEST_MAIN(TestUploadTask)
#include "tst_uploadtask.moc"
