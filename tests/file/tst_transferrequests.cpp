// The transfer requests on the wire against the fake server: download links,
// the ranged download into a partial file, the fast upload, upload and update
// links, chunks and their answers.

#include "api/requestharness.h"
#include "common/own-mounts.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "common/transferfixture.h"
#include "common/waits.h"
#include "file/ctranapigather/creator-folder-request.h"
#include "file/ctranapigather/download-file-request.h"
#include "file/ctranapigather/download-link-request.h"
#include "file/ctranapigather/get-fast-upload-request.h"
#include "file/ctranapigather/get-update-link-request.h"
#include "file/ctranapigather/get-upload-link-request.h"
#include "file/ctranapigather/partial-file-placer.h"
#include "platform/hidden-copies.h"
#include "file/ctranapigather/update-file-request.h"
#include "file/ctranapigather/upload-file-request.h"
#include "file/transfer-idle-guard.h"
#include "selfsignedcertificate.h"
#include "platform/tcp-no-delay.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <sys/socket.h>

using namespace requestharness;
using transferfixture::patterned;
using transferfixture::TransferFixture;

namespace {

// Prefix under which serve() places content and link() builds addresses; a download's recorded
// request is looked up again as kFiles plus its name.
const QString kFiles = QStringLiteral("/files/");
// Repository path of the fake library added in initTestCase; every answer() and every target
// comparison of the API requests is built on it, so a request for another library would match
// neither.
const QString kRepo = "/api2/repos/" + LibraryId;

// Quoted hex SHA-1 of the content, the form the tests compare with request.validator() and the
// If-Range header; two different contents give two different tags, which is how the "content
// changed" row tells them apart.
QByteArray etagOf(const QByteArray &content)
{
    return "\"" + QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex() + "\"";
}

// Runs a download request to its end; "success", "failed:<write error>" or "none".
QString runDownload(DownLoadFileRequest &request, int waitMs = waits::kSucceedsMs)
{
    // Stays "none" when the timer ends the loop before either signal, so a hung request shows up
    // as a failed comparison with a readable value instead of a blocked test.
    QString outcome = "none";
    QEventLoop loop;
    // The loop is the context object, so these connections go when the loop is destroyed at return
    // and cannot fire into this finished frame.
    QObject::connect(&request, &DownLoadFileRequest::success, &loop, [&] {
        outcome = "success";
        loop.quit();
    });
    QObject::connect(&request, &CorvaneApiRequest::failed, &loop, [&] {
        // writeError() is read at the moment of failure; the tests expect "failed:1" where the
        // partial file could not be written and "failed:0" for other failures such as a wrong size
        // or a 416.
        outcome = "failed:" + QString::number(request.writeError());
        loop.quit();
    });
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    // Started only after both connections exist, so a signal emitted during startWrite() itself is
    // still recorded in outcome.
    request.startWrite();
    loop.exec();
    return outcome;
}

// A TLS server on the loopback that takes the handshake and then reads next
// to nothing: a link that died once the connection was made.
class StalledTlsPeer : public QTcpServer
{
public:
    // Writes the certificate's private key as PEM into a memory BIO and loads it back as an
    // elliptic-curve QSslKey, since QSslSocket takes its key in that form; listen() without a port
    // takes any free loopback port, read later through serverPort().
    StalledTlsPeer()
    {
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, m_identity.key(), nullptr, nullptr, 0, nullptr, nullptr);
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        m_key = QSslKey(QByteArray(data, int(size)), QSsl::Ec);
        // data points into the BIO's own memory, so the QByteArray copy has to be made before the
        // BIO is freed.
        BIO_free(bio);
        listen(QHostAddress::LocalHost);
    }

    // Rebuilt from the same PEM on each call; the test installs this certificate as the trusted
    // one so that the client's handshake with this peer succeeds.
    QSslCertificate certificate() const { return QSslCertificate(m_identity.pem()); }

    // Counts completed handshakes; the test expects exactly one, so a client that reconnected
    // after the stall would show here.
    int handshakes = 0;
    // Optional callback run on each completed handshake; the idle test uses it to shorten the idle
    // time only once the handshake is over.
    std::function<void()> handshakeDone;

protected:
    // Each connection gets its own QSslSocket parented to the server, so the sockets are deleted
    // with the peer at the end of the test.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate());
        socket->setPrivateKey(m_key);
        // Under TLS 1.2 this side ends the handshake: the client sends no
        // data before it has heard so.
        socket->setProtocol(QSsl::TlsV1_2);
        connect(socket, &QSslSocket::encrypted, this, [this, socket] {
            ++handshakes;
            // A read buffer of one byte makes Qt take almost nothing more from the socket, so the
            // kernel buffers on both ends fill and the client's writes stop moving: the stalled
            // link.
            socket->setReadBufferSize(1);
            if (handshakeDone)
                handshakeDone();
        });
        socket->startServerEncryption();
    }

private:
    // Declared before m_key, so it is built first; the constructor body reads its key to fill
    // m_key.
    SelfSignedCertificate m_identity;
    QSslKey m_key;
};

} // namespace

// harness holds the fake server, started once in initTestCase and shared by every test; dir is the
// temporary folder that init empties before each test.
class TestTransferRequests : public QObject
{
    Q_OBJECT
    Harness harness;
    QTemporaryDir dir;

    // Any name works: serve() matches kFiles as a prefix, so every link under it gets the same
    // served content.
    QString link(const QString &name = "f.bin") const { return harness.server->url().toString() + kFiles + name; }

    // Clears faults and recorded requests first so that onlyRequest() sees just the download; of
    // extra only the trickle and stall settings are carried over onto the content rule.
    void serve(const QByteArray &content, FaultRule extra = FaultRule())
    {
        harness.server->clearFaults();
        harness.server->clearRequests();
        FaultRule rule = FaultRule::serveContent(kFiles, content, FaultRule::Match::Prefix);
        rule.trickleBytes = extra.trickleBytes;
        rule.trickleDelayMs = extra.trickleDelayMs;
        rule.stallAfter = extra.stallAfter;
        harness.server->addFault(rule);
    }

private slots:
    // The library is added once here; every request that names LibraryId relies on it existing in
    // the fake model.
    void initTestCase()
    {
        harness.start();
        harness.server->model().addLibrary(FakeLibrary(LibraryId, "Docs"));
    }

    // removeRecursively() deletes the folder itself, so mkpath() recreates it empty; QTemporaryDir
    // still removes it when the test object goes.
    void init()
    {
        harness.server->clearFaults();
        harness.server->clearRequests();
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    // Rows give the body the server answers with; "failed" marks bodies that cannot be read, and
    // commit is empty where the answer carries none, as with a bare string.
    void downloadLinkAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("address"); // "failed": the request fails with 500
        QTest::addColumn<QString>("commit");
        QTest::newRow("bare string") << QByteArray("\"https://d.example/f/a b.txt\"") << "https://d.example/f/a b.txt"
                                     << "";
        QTest::newRow("object") << QByteArray("{\"url\":\"https://d.example/x\",\"commit_id\":\"c0ffee\"}")
                                << "https://d.example/x"
                                << "c0ffee";
        QTest::newRow("object without commit") << QByteArray("{\"url\":\"https://d.example/x\"}")
                                               << "https://d.example/x"
                                               << "";
        QTest::newRow("brace but no JSON") << QByteArray("{url") << "failed" << "";
        QTest::newRow("cut off in the address") << QByteArray("{\"url\":\"https://d.example/x") << "failed" << "";
    }

    // The same request runs for every row; only the answer differs, while the query it sends stays
    // fixed.
    void downloadLinkAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, address);
        QFETCH(QString, commit);
        harness.answer(kRepo + "/file/", 200, body);
        LogCapture log;
        DownloadLinkRequest request(harness.account(), LibraryId, "/Docs/a b.txt", "file", "c0ffee");
        const Outcome outcome = Harness::run(request);
        const RecordedRequest seen = harness.onlyRequest();
        // The path is percent-encoded in the query, slash as %2F and space as %20, and the commit
        // passed to the constructor goes out as commit_id whatever the answer holds.
        QCOMPARE(seen.target, kRepo + "/file/?p=%2FDocs%2Fa%20b.txt&commit_id=c0ffee");
        QVERIFY(harness.server->signatureErrors().isEmpty());
        if (address == "failed") {
            // A body that is not valid JSON fails the request with code 500 even though the server
            // answered 200, and the parser's position message goes to the log.
            QVERIFY(outcome.failed);
            QCOMPARE(outcome.error.httpCode, 500);
            QVERIFY(log.text().contains("failed to parse json:error at line 1, column"));
        } else {
            QVERIFY(outcome.succeeded);
            QCOMPARE(outcome.values.at(0).toString(), address);
            QCOMPARE(outcome.values.at(1).toString(), commit);
        }
        // The address grants access: no log line shows it, nor a piece of it.
        QVERIFY(!log.text().contains("d.example"));
    }

    void downloadContinuesThePartialFile_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<bool>("sameContent"); // false: the server's content changed since
        QTest::newRow("from the start") << qint64(0) << true;
        QTest::newRow("resumed") << qint64(100000) << true;
        QTest::newRow("resumed, content changed") << qint64(100000) << false;
    }

    // Resumption: with start 100000 the first 100000 bytes of the old content sit in the partial
    // file, and the request asks for "bytes=100000-" only if the tag still matches; in the changed
    // row the tag is stale, yet the target must end up equal to the new content, so the request
    // cannot simply append to the kept bytes.
    void downloadContinuesThePartialFile()
    {
        QFETCH(qint64, start);
        QFETCH(bool, sameContent);
        const QByteArray before = patterned(300000, 1);
        const QByteArray now = sameContent ? before : patterned(300000, 2);
        serve(now);
        const QString partial = dir.filePath("own.partial");
        if (start > 0)
            TransferFixture::writeLocal(partial, before.left(int(start)));
        DownLoadFileRequest request(harness.account(), link(), dir.filePath("t"), "f.bin", start, partial);
        request.setValidator(etagOf(before));
        QCOMPARE(runDownload(request), QString("success"));
        QCOMPARE(TransferFixture::readLocal(dir.filePath("t/f.bin")), now);
        // After success the partial file is gone: its content is now the target.
        QVERIFY(!QFileInfo::exists(partial));
        // The validator is updated to the tag of what was actually served, which differs from the
        // one set before in the changed row.
        QCOMPARE(request.validator(), etagOf(now));
        const RecordedRequest seen = harness.onlyRequest();
        if (start == 0) {
            QVERIFY(!seen.hasHeader("Range"));
            QVERIFY(!seen.hasHeader("If-Range"));
        } else {
            QCOMPARE(seen.header("Range"), QByteArray("bytes=100000-"));
            QCOMPARE(seen.header("If-Range"), etagOf(before));
        }
    }

    // Small files stay in the buffer and reach the disk once, at the end.
    void smallFileIsWrittenAtTheEnd_data()
    {
        // 30000 bytes every 30 ms keeps the body arriving over several progress signals; 20000
        // lies below one buffer and 200000 above it, while the last row is an exact multiple of
        // kBufferSize, the edge where no remainder is left over.
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("onDiskWhileRunning");
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("below the buffer") << 20000 << false;
        QTest::newRow("above the buffer") << 200000 << true;
        QTest::newRow("whole buffers") << 4 * DownLoadFileRequest::kBufferSize << true;
    }

    void smallFileIsWrittenAtTheEnd()
    {
        QFETCH(int, size);
        QFETCH(bool, onDiskWhileRunning);
        FaultRule slow;
        slow.trickleBytes = 30000;
        slow.trickleDelayMs = 30;
        serve(patterned(size, 3), slow);
        const QString partial = dir.filePath("p.partial");
        DownLoadFileRequest request(harness.account(), link(), dir.filePath("t"), "f.bin", 0, partial);
        bool seen = false;
        // Latches true as soon as the partial file exists at any progress signal; later signals
        // cannot reset it.
        connect(&request, &DownLoadFileRequest::signal_transProgress, this,
                [&] { seen = seen || QFileInfo::exists(partial); });
        QCOMPARE(runDownload(request), QString("success"));
        QCOMPARE(seen, onDiskWhileRunning);
        QCOMPARE(TransferFixture::readLocal(dir.filePath("t/f.bin")), patterned(size, 3));
        // Checked apart from the content, so that the empty row requires the target file itself to
        // be created.
        QVERIFY(QFileInfo::exists(dir.filePath("t/f.bin")));
    }

    void existingTargetIsMovedAside_data()
    {
        QTest::addColumn<QString>("name");
        // The pattern is the stem, a timestamp in parentheses of the form yyyy_MM_dd hh_mm_ss,
        // then a dot and the suffix; a name without a dot still gets the trailing dot, and "%1"
        // stays as it is in the name.
        QTest::addColumn<QString>("aside"); // a pattern of the older file's new name
        QTest::newRow("with suffix") << "Report.final.docx" << R"(^Report\.final\(\d{4}_\d\d_\d\d \d\d_\d\d_\d\d\)\.docx$)";
        QTest::newRow("without dot") << "notes" << R"(^notes\(\d{4}_\d\d_\d\d \d\d_\d\d_\d\d\)\.$)";
        QTest::newRow("percent in the name") << "100%1.txt" << R"(^100%1\(\d{4}_\d\d_\d\d \d\d_\d\d_\d\d\)\.txt$)";
        // 244 bytes: the name gives way to the time, so that it fits the file system.
        QTest::newRow("80 Chinese characters")
            << QString(80, QChar(0x4E2D)) + ".txt" << "^" + QString(QChar(0x4E2D)) + "{76}" + R"(\(\d{4}_\d\d_\d\d \d\d_\d\d_\d\d\)\.txt$)";
    }

    // The target folder is dir itself; exactly one other file must match the aside pattern and
    // still hold the older bytes.
    void existingTargetIsMovedAside()
    {
        QFETCH(QString, name);
        QFETCH(QString, aside);
        serve("new content");
        TransferFixture::writeLocal(dir.filePath(name), "older copy");
        DownLoadFileRequest request(harness.account(), link(), dir.path(), name, 0, dir.filePath("x.partial"));
        QCOMPARE(runDownload(request), QString("success"));
        QCOMPARE(TransferFixture::readLocal(dir.filePath(name)), QByteArray("new content"));
        const QStringList others = QDir(dir.path()).entryList(QDir::Files).filter(QRegularExpression(aside));
        QCOMPARE(others.size(), 1);
        QCOMPARE(TransferFixture::readLocal(dir.filePath(others.first())), QByteArray("older copy"));
    }

    // A link at the target, one that points nowhere too, is moved aside itself:
    // what it points to is neither written nor made.
    void linkAtTheTargetIsNotFollowed_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("to a file") << false;
        QTest::newRow("to nothing") << true;
    }

    // The link at the target points into another temporary folder; after the download the target
    // is a regular file with the new bytes, and the link itself is the aside entry.
    void linkAtTheTargetIsNotFollowed()
    {
        QFETCH(bool, dangling);
        QTemporaryDir outside;
        const QString pointee = outside.filePath("elsewhere.txt");
        if (!dangling)
            TransferFixture::writeLocal(pointee, "elsewhere");
        QVERIFY(QFile::link(pointee, dir.filePath("a.txt")));
        serve("new content");
        DownLoadFileRequest request(harness.account(), link(), dir.path(), "a.txt", 0, dir.filePath("x.partial"));
        QCOMPARE(runDownload(request), QString("success"));
        const QFileInfo target(dir.filePath("a.txt"));
        QVERIFY(!target.isSymLink());
        QCOMPARE(TransferFixture::readLocal(target.filePath()), QByteArray("new content"));
        // The pointee keeps its old content, or, when dangling, is still not there: the download
        // wrote through no link.
        QCOMPARE(TransferFixture::readLocal(pointee), dangling ? QByteArray() : QByteArray("elsewhere"));
        QCOMPARE(QFileInfo::exists(pointee), !dangling);
        // QDir::System is needed in the filter, since without it a dangling link is not listed at
        // all.
        const QFileInfoList aside = QDir(dir.path()).entryInfoList({"a(*).txt"}, QDir::Files | QDir::System);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(aside.first().symLinkTarget(), pointee);
    }

    // A target on another file system than the partial file (a mount below
    // the cache): the file takes the target's place only once it is there
    // whole, and the older copy moves aside only then. A disk too small for
    // it leaves the older copy where it was, nothing half written beside it,
    // and the partial file for another try.
    void placingOntoAnotherFileSystemIsWhole_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fits");
        QTest::newRow("whole") << 300000 << true;
        QTest::newRow("short") << 1056768 << false;
    }

    // The tmpfs holds 1 << 20 = 1048576 bytes: 300000 fits, while 1056768 is 8192 bytes more than
    // the whole mount, so that row cannot be placed.
    void placingOntoAnotherFileSystemIsWhole()
    {
        QFETCH(int, size);
        QFETCH(bool, fits);
        const QString disk = dir.filePath("disk");
        const QString failure = testenv::mountSmallTmpfs(disk, 1 << 20);
        if (!failure.isEmpty())
            SKIP_UNLESS_CI("a small tmpfs cannot be mounted here");
        // The guard unmounts even when a QCOMPARE below returns early, so a failure leaves no
        // mount below the temporary folder.
        const auto unmountAfter = qScopeGuard([&] { testenv::unmount(disk); });
        TransferFixture::writeLocal(disk + "/f.bin", "older copy");
        serve(patterned(size, 5));
        const QString partial = dir.filePath("f.partial");
        DownLoadFileRequest request(harness.account(), link(), disk, "f.bin", 0, partial);
        request.setExpectedSize(size);
        // "failed:1" is the write-error result, the same as for an unwritable partial file.
        QCOMPARE(runDownload(request), fits ? QString("success") : QString("failed:1"));
        // Hidden files are listed too, so a leftover hidden copy beside the target would be
        // counted.
        const QStringList beside = QDir(disk).entryList(QDir::Files | QDir::Hidden);
        if (fits) {
            QCOMPARE(TransferFixture::readLocal(disk + "/f.bin"), patterned(size, 5));
            // Two entries: the new f.bin and the older copy moved aside.
            QCOMPARE(beside.size(), 2);
            QVERIFY(!QFileInfo::exists(partial));
        } else {
            QCOMPARE(TransferFixture::readLocal(disk + "/f.bin"), QByteArray("older copy"));
            QCOMPARE(beside, QStringList("f.bin"));
            // The partial file keeps all size bytes, so another try need not fetch them again.
            QCOMPARE(QFileInfo(partial).size(), qint64(size));
        }
    }

    // A bind mount of the same file system below the cache: the rename
    // cannot cross it (EXDEV), so the file is copied, also under a name
    // whose hidden copy would be longer than the file system takes. A
    // hidden copy that a quit left in that folder goes with the copy; a
    // person's file merely named like one stays.
    void placingAcrossABindMountCopies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("short name") << "f.bin";
        QTest::newRow("119 two-byte characters") << QString(119, QChar(0xE9)) + ".txt";
        QTest::newRow("84 three-byte characters") << QString(80, QChar(0x4E2D)) + "abc.txt";
    }

    // real is bind-mounted at bound, so a rename from dir into bound crosses mounts; the long
    // names make 242 and 247 bytes in UTF-8, near the 255-byte limit that their hidden copy's
    // longer name exceeds.
    void placingAcrossABindMountCopies()
    {
        QFETCH(QString, name);
        const QString real = dir.filePath("real");
        const QString bound = dir.filePath("bound");
        const QString failure = testenv::bindMount(real, bound);
        if (!failure.isEmpty())
            SKIP_UNLESS_CI("a bind mount cannot be made here");
        const auto unmountAfter = qScopeGuard([&] { testenv::unmount(bound); });
        TransferFixture::writeLocal(bound + "/" + name, "older copy");
        // A leftover hidden copy of another file, named as the platform names them; the request is
        // expected to remove it along with its own copy.
        TransferFixture::writeLocal(bound + "/" + platform::hiddenCopyName("gone.txt"), "left by a quit");
        // Merely looks like a partial file; it must survive the placement untouched.
        TransferFixture::writeLocal(bound + "/.notes.20240115.partial", "a person's");
        serve(patterned(300000, 6));
        const QString partial = dir.filePath("f.partial");
        DownLoadFileRequest request(harness.account(), link(), bound, name, 0, partial);
        request.setExpectedSize(300000);
        QCOMPARE(runDownload(request), QString("success"));
        QCOMPARE(TransferFixture::readLocal(bound + "/" + name), patterned(300000, 6));
        // The digest is the hex SHA-1 of the downloaded content, even though the bytes reached the
        // target by copying.
        QCOMPARE(request.digest(), QCryptographicHash::hash(patterned(300000, 6), QCryptographicHash::Sha1).toHex());
        QVERIFY(!QFileInfo::exists(partial));
        QStringList beside = QDir(bound).entryList(QDir::Files | QDir::Hidden);
        // Each of the target and the person's file must be present exactly once; on failure the
        // remaining names are printed joined by "|".
        QVERIFY2(beside.removeAll(name) == 1 && beside.removeAll(".notes.20240115.partial") == 1,
                 qPrintable(beside.join('|')));
        // Only one name left means the leftover hidden copy was removed and nothing else stayed
        // beside the target.
        QCOMPARE(beside.size(), 1); // the older copy, moved aside
        QCOMPARE(TransferFixture::readLocal(bound + "/" + beside.first()), QByteArray("older copy"));
    }

    // The partial path is the target path itself: after success only f.bin exists, with no aside
    // copy and no second partial file.
    void partialNamedLikeTheTargetStaysWhereItIs()
    {
        serve("abc");
        DownLoadFileRequest request(harness.account(), link(), dir.path(), "f.bin", 0, dir.filePath("f.bin"));
        QCOMPARE(runDownload(request), QString("success"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList("f.bin"));
    }

    // No partial path given, so the request makes its own in the target folder; no request is
    // sent, only the name is checked.
    void ownPartialNameIsCutTo200()
    {
        const QString name = QString(240, 'x') + ".bin";
        DownLoadFileRequest request(harness.account(), link(), dir.path(), name, 0, QString());
        const QString partial = QFileInfo(request.partialFile()).fileName();
        // Worked length: 200 = the stem of x's + ".bin" (4) + "." (1) + 8 random characters +
        // ".partial" (8), so the 240 x's are cut to 179.
        QCOMPARE(partial.size(), 200);
        QVERIFY(QRegularExpression(R"(^x+\.bin\.[A-Za-z0-9]{8}\.partial$)").match(partial).hasMatch());
        QCOMPARE(QFileInfo(request.partialFile()).path(), dir.path());
    }

    // A partial file that cannot be opened or written (a full disk) fails the
    // request, whether the data is streamed (large) or written at the end (small).
    void unwritablePartialFileFails_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("small, cannot open") << 1000 << false;
        QTest::newRow("large, cannot open") << 500000 << false;
        QTest::newRow("small, disk full") << 1000 << true;
        QTest::newRow("large, disk full") << 500000 << true;
    }

    // Both ways the write fails: in one, "blocker" is a file, so no folder can be made for the
    // partial file; in the other, every write goes to /dev/full.
    void unwritablePartialFileFails()
    {
        QFETCH(int, size);
        QFETCH(bool, diskFull);
        serve(patterned(size));
        QString partial = dir.filePath("blocker/p.partial");
        if (diskFull) {
            // Every write into it fails with "no space left on device".
            partial = dir.filePath("p.partial");
            QVERIFY(QFile::link("/dev/full", partial));
        } else {
            TransferFixture::writeLocal(dir.filePath("blocker"), "a file where a folder goes");
        }
        DownLoadFileRequest request(harness.account(), link(), dir.filePath("t"), "f.bin", 0, partial);
        // Either way the result is the write-error value 1 and no target file appears.
        QCOMPARE(runDownload(request), QString("failed:1"));
        QVERIFY(!QFileInfo::exists(dir.filePath("t/f.bin")));
    }

    void wrongSizeIsNotDone_data()
    {
        QTest::addColumn<int>("served");
        QTest::addColumn<bool>("partialKept");
        QTest::newRow("shorter: resumable") << 1000 << true;
        QTest::newRow("longer: dropped") << 3000 << false;
    }

    // A shorter body leaves a partial file to resume from, while a longer one cannot be the
    // expected file, so it is removed; both fail with 0, not the write-error value.
    void wrongSizeIsNotDone()
    {
        QFETCH(int, served);
        QFETCH(bool, partialKept);
        FaultRule rule = FaultRule::serveContent(kFiles, patterned(served), FaultRule::Match::Prefix);
        rule.chunked = true; // no length: only the expected size tells
        // This rule is added on top of what init left, without serve(), so chunked is kept on it.
        harness.server->addFault(rule);
        const QString partial = dir.filePath("p.partial");
        DownLoadFileRequest request(harness.account(), link(), dir.filePath("t"), "f.bin", 0, partial);
        request.setExpectedSize(2000);
        QCOMPARE(runDownload(request), QString("failed:0"));
        QCOMPARE(QFileInfo::exists(partial), partialKept);
        QVERIFY(!QFileInfo::exists(dir.filePath("t/f.bin")));
    }

    // What the partial file holds is already the whole file: no GET, which would get 416.
    void wholePartialFileCompletesWithoutAGet()
    {
        // The partial file already holds all five bytes, and start is 5.
        const QString partial = dir.filePath("p.partial");
        TransferFixture::writeLocal(partial, "whole");
        DownLoadFileRequest request(harness.account(), link(), dir.path(), "f.bin", 5, partial);
        request.setExpectedSize(5);
        QCOMPARE(runDownload(request), QString("success"));
        QCOMPARE(TransferFixture::readLocal(dir.filePath("f.bin")), QByteArray("whole"));
        QVERIFY(harness.server->requests().isEmpty());

        // Without an expected size the server is asked, and its 416 fails the request.
        TransferFixture::writeLocal(partial, "whole");
        serve("whole");
        DownLoadFileRequest asking(harness.account(), link(), dir.path(), "g.bin", 5, partial);
        QCOMPARE(runDownload(asking), QString("failed:0"));
    }

    // Once stopped, a request whose body would still come whole reports
    // nothing more and writes nothing more.
    void stoppedDownloadReportsNothing()
    {
        // 70000 bytes every 20 ms leaves the 300000-byte body still arriving when the first
        // progress signal comes.
        FaultRule slow;
        slow.trickleBytes = 70000;
        slow.trickleDelayMs = 20;
        serve(patterned(300000), slow);
        const QString partial = dir.filePath("p.partial");
        DownLoadFileRequest request(harness.account(), link(), dir.path(), "f.bin", 0, partial);
        QStringList heard;
        connect(&request, &DownLoadFileRequest::success, this, [&] { heard << "success"; });
        connect(&request, &CorvaneApiRequest::failed, this, [&] { heard << "failed"; });
        // -1 marks "not yet stopped"; the guard makes the stop happen at the first progress signal
        // only.
        qint64 kept = -1;
        connect(&request, &DownLoadFileRequest::signal_transProgress, this, [&] {
            if (kept >= 0)
                return;
            request.stopWrite();
            heard.clear(); // what the stop itself says is its caller's
            kept = QFileInfo(partial).size();
        });
        request.startWrite();
        TRY_VERIFY(kept >= 0);
        // The rest of the body went out, or the server found the client gone.
        TRY_VERIFY(harness.server->requestsTo(kFiles + "f.bin").value(0).shapedBodyEnd != 0);
        QVERIFY(apitest::roundTrip(*harness.server));
        QCOMPARE(heard, QStringList());
        // The partial file has not grown since the stop.
        QCOMPARE(QFileInfo(partial).size(), kept);
        QVERIFY(!QFileInfo::exists(dir.filePath("f.bin")));
    }

    // values are id|name|time; the name is taken relative to the requested folder, so a file
    // stored elsewhere keeps its full path, and a missing time reads as 0.
    void fastUploadOffersTheDigest_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("failure"); // 0: success
        QTest::addColumn<QString>("values");
        QTest::newRow("stored") << QByteArray(R"({"success":true,"file_id":"f1","path":"/Docs/a.txt","mtime":5,"digest":"x"})")
                                << 0 << "f1|a.txt|5";
        QTest::newRow("stored, no time or path") << QByteArray(R"({"success":true,"file_id":"f1"})") << 0 << "f1||0";
        QTest::newRow("stored beside another, numbered")
            << QByteArray(R"({"success":true,"file_id":"f1","path":"/Docs/a (1).txt","mtime":5})") << 0
            << "f1|a (1).txt|5";
        // Stored in another folder: its path, which no name in this one matches.
        QTest::newRow("stored in another folder")
            << QByteArray(R"({"success":true,"file_id":"f1","path":"/Elsewhere/a.txt","mtime":5})") << 0
            << "f1|/Elsewhere/a.txt|5";
        // The failure column is compared with the error's httpCode, so a success flag of false
        // gives 800 and a body that is not JSON gives 500.
        QTest::newRow("contents unknown") << QByteArray(R"({"success":false})") << 800 << "";
        QTest::newRow("not JSON") << QByteArray("stored") << 500 << "";
    }

    void fastUploadOffersTheDigest()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, failure);
        QFETCH(QString, values);
        harness.answer(kRepo + "/fast-upload/", 200, body);
        const QString digest = "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12";
        LogCapture log;
        GetFastUploadRequest request(harness.account(), LibraryId, digest, "/Docs/a.txt", 0, 1, 12345, 1);
        const Outcome outcome = Harness::run(request);
        const RecordedRequest seen = harness.onlyRequest();
        QCOMPARE(seen.method, QString("POST"));
        QCOMPARE(seen.target, kRepo + "/fast-upload/?p=%2FDocs%2Fa.txt");
        // The form fields go out in this order: digest, replace, dt, size and make_parent_dir.
        QCOMPARE(seen.form, (TextPairs{{"d", digest}, {"replace", "1"}, {"dt", "0"}, {"size", "12345"},
                                       {"make_parent_dir", "1"}}));
        // The digest must not reach the log, whatever the outcome.
        QVERIFY(!log.text().contains(digest));
        if (failure) {
            QVERIFY(outcome.failed);
            QCOMPARE(outcome.error.httpCode, failure);
            return;
        }
        QVERIFY(outcome.succeeded);
        QCOMPARE(QStringList({outcome.values.at(0).toString(), outcome.values.at(1).toString(),
                              outcome.values.at(2).toString()})
                     .join('|'),
                 values);
    }

    // The upload rows differ in how the folder ends and in the answer's form; the update row
    // passes no folder at all.
    void linkRequestsNameTheTarget_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("address");
        QTest::newRow("upload, folder with slash") << false << "/Docs/" << QByteArray("\"http://u/up/1\"")
                                                   << "http://u/up/1";
        QTest::newRow("upload, object") << false << "/Docs" << QByteArray("{\"url\":\"http://u/up/2\",\"token\":\"t\"}")
                                        << "http://u/up/2";
        // Only a first "{" makes an object: otherwise the quotes are cut as from a string.
        QTest::newRow("upload, blank before the brace") << false << "/Docs" << QByteArray(" {\"url\":\"x\"}")
                                                        << "{\"url\":\"x\"";
        QTest::newRow("update") << true << "" << QByteArray("\"http://u/update/3\"") << "http://u/update/3";
    }

    // One test covers both link kinds: only the answered path, the constructor and the expected
    // query change with update.
    void linkRequestsNameTheTarget()
    {
        QFETCH(bool, update);
        QFETCH(QString, folder);
        QFETCH(QByteArray, body);
        QFETCH(QString, address);
        harness.answer(kRepo + (update ? "/update-link/" : "/upload-link/"), 200, body);
        LogCapture log;
        std::unique_ptr<CorvaneApiRequest> request;
        if (update)
            request.reset(new GetUpdateLinkRequest(harness.account(), LibraryId, "/Docs/a b.txt", 77));
        else
            request.reset(new GetUploadLinkRequest(harness.account(), LibraryId, "a b.txt", "/local/a b.txt", folder, 77, 1));
        const Outcome outcome = Harness::run(*request);
        QVERIFY(outcome.succeeded);
        QCOMPARE(outcome.values.at(0).toString(), address);
        if (!update)
            QCOMPARE(outcome.values.mid(1), (QList<QVariant>{"a b.txt", "/local/a b.txt"}));
        const RecordedRequest seen = harness.onlyRequest();
        // "/Docs/" and "/Docs" both give %2FDocs%2Fa%20b.txt: exactly one slash ends up between
        // folder and name, and the size 77 goes out in the query.
        QCOMPARE(seen.target, update ? kRepo + "/update-link/?p=%2FDocs%2Fa%20b.txt&size=77"
                                     : kRepo + "/upload-link/?p=%2FDocs%2Fa%20b.txt&size=77&make_parent_dir=1");
        QVERIFY(!log.text().contains("http://u/"));
    }

    // Only an answer that names the stored file ends an upload: one that
    // names none, or carries an error, fails the chunk with its text, for a
    // new file and a new version alike.
    void chunkAnswers_data()
    {
        const QString namesNone = "failed: The server's answer to the chunk names no stored file.";
        const QString notGiven = "failed: The server's answer to the chunk is not one it gives.";
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // send_over is 0 while the server wants more and 1 once a file is named; a size not given
        // reads as -1 and a time not given as 0.
        QTest::addColumn<QString>("outcome"); // send_over|id|name|time|size, or "failed: " and the text
        QTest::newRow("more wanted") << 200 << QByteArray(R"({"success":true})") << "0|||0|-1";
        QTest::newRow("object naming the file")
            << 200 << QByteArray(R"({"success":false,"id":"x","name":"a.txt","mtime":5})") << "1|x|a.txt|5|-1";
        QTest::newRow("array") << 200 << QByteArray(R"([{"id":"x","name":"a.txt","mtime":5,"size":3}])")
                               << "1|x|a.txt|5|3";
        QTest::newRow("array naming the file by id alone") << 200 << QByteArray(R"([{"id":"x"}])") << "1|x||0|-1";
        // A size is read by its value; absent or null, it is not said.
        QTest::newRow("size 3.0") << 200 << QByteArray(R"([{"id":"x","size":3.0}])") << "1|x||0|3";
        QTest::newRow("size 0.3e1") << 200 << QByteArray(R"([{"id":"x","size":0.3e1}])") << "1|x||0|3";
        QTest::newRow("size in digits") << 200 << QByteArray(R"([{"id":"x","size":"3"}])") << "1|x||0|3";
        QTest::newRow("size null") << 200 << QByteArray(R"([{"id":"x","size":null}])") << "1|x||0|-1";
        // A rejected size is reported with its JSON text appended, as "3.5", "-3", "\"3 bytes\""
        // and "[3]" in the rows below.
        const QString noSize = "failed: The server's answer gives the stored file a size no file has: ";
        QTest::newRow("size 3.5") << 200 << QByteArray(R"([{"id":"x","size":3.5}])") << noSize + "3.5";
        QTest::newRow("size -3") << 200 << QByteArray(R"([{"id":"x","size":-3}])") << noSize + "-3";
        QTest::newRow("size in words") << 200 << QByteArray(R"([{"id":"x","size":"3 bytes"}])")
                                       << noSize + "\"3 bytes\"";
        QTest::newRow("size as a list") << 200 << QByteArray(R"([{"id":"x","size":[3]}])") << noSize + "[3]";
        QTest::newRow("bare id") << 200 << QByteArray("\"abc\"") << "1|abc||0|-1";
        QTest::newRow("empty object") << 200 << QByteArray("{}") << namesNone;
        QTest::newRow("success false alone") << 200 << QByteArray(R"({"success":false})") << namesNone;
        QTest::newRow("empty array") << 200 << QByteArray("[]") << namesNone;
        QTest::newRow("array naming nothing") << 200 << QByteArray(R"([{"mtime":5,"size":3}])") << namesNone;
        QTest::newRow("error said with 200") << 200 << QByteArray(R"({"error_msg": "Above quota"})")
                                             << "failed: Above quota";
        QTest::newRow("error beside success") << 200 << QByteArray(R"({"success":true,"error":"Disk full"})")
                                              << "failed: Disk full";
        QTest::newRow("error beside a name") << 200 << QByteArray(R"([{"id":"x","error_msg":"Not stored"}])")
                                             << "failed: Not stored";
        QTest::newRow("broken") << 200 << QByteArray("{oops") << notGiven;
        // What a proxy or a server in trouble may answer confirms nothing.
        QTest::newRow("empty 200") << 200 << QByteArray() << "failed: The server's answer to the chunk is empty.";
        QTest::newRow("204") << 204 << QByteArray() << "failed: The server's answer to the chunk is empty.";
        QTest::newRow("302 without Location")
            << 302 << QByteArray(R"([{"id":"x"}])")
            << "failed: The server answered the chunk with status 302, which confirms nothing.";
        QTest::newRow("not JSON") << 200 << QByteArray("OK") << notGiven;
        QTest::newRow("empty id") << 200 << QByteArray("\"\"") << notGiven;
        QTest::newRow("a number") << 200 << QByteArray("1") << notGiven;
    }

    // Every row is checked twice, for a new file and for a new version, and both must give the
    // same outcome text.
    void chunkAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        const QString local = dir.filePath("a.txt");
        TransferFixture::writeLocal(local, "abc");
        for (const bool isUpdate : {false, true}) {
            // The answer is set again before each of the two requests.
            harness.answer("/chunk/", status, body);
            std::unique_ptr<FileChunkRequest> request;
            const QString address = harness.server->url().toString() + "/chunk/";
            if (isUpdate)
                request.reset(new UpdateFileRequest(harness.account(), "a.txt", local, "/a.txt", address, 1));
            else
                request.reset(new UploadFileRequest(harness.account(), "a.txt", local, "/", address, 1));
            const Outcome got = Harness::run(*request);
            // Computed first from the error and replaced when the request succeeded; booleans
            // become 0 or 1 through QString::number.
            QString text = "failed: " + request->failureText(got.error);
            if (got.succeeded) {
                QStringList values;
                for (const QVariant &value : got.values)
                    values << (value.type() == QVariant::Bool ? QString::number(value.toBool()) : value.toString());
                text = values.join('|');
            }
            QCOMPARE(text, outcome);
        }
    }

    void chunkOnTheWire_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("one chunk") << true;
        QTest::newRow("whole file") << false;
    }

    // Worked range: a chunk at 3 of length 4 in a 10-byte file is sent as "bytes 3-6/10", the end
    // being 3 + 4 - 1, with "3456" as its content; the whole file goes without Content-Range.
    void chunkOnTheWire()
    {
        QFETCH(bool, chunked);
        const QString local = dir.filePath("a b.txt");
        TransferFixture::writeLocal(local, "0123456789");
        harness.answer("/chunk/", 200, R"({"success":true})");
        UploadFileRequest request(harness.account(), "a b.txt", local, "/Docs", harness.server->url().toString() + "/chunk/", 1);
        request.setUploadId("u-1");
        if (chunked)
            request.setChunk(3, 4, 10);
        QVERIFY(Harness::run(request).succeeded);
        const RecordedRequest seen = harness.onlyRequest();
        // The chunk address gets ret-json=1 appended, and no Authorization header goes out with
        // the chunk.
        QCOMPARE(seen.target, QString("/chunk/?ret-json=1"));
        QCOMPARE(seen.header("Content-Range"), chunked ? QByteArray("bytes 3-6/10") : QByteArray());
        QVERIFY(seen.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QVERIFY(!seen.hasHeader("Authorization"));
        QStringList names;
        for (const RecordedPart &part : seen.parts)
            names << part.name;
        // The parts go out in exactly this order, and the file's name is percent-encoded.
        QCOMPARE(names, (QStringList{"make_parent_dir", "upload_id", "parent_dir", "file"}));
        QCOMPARE(seen.part("file")->fileName, QString("a%20b.txt"));
        QCOMPARE(seen.part("file")->contentType, QString("application/octet-stream"));
        QCOMPARE(seen.part("file")->content, chunked ? QByteArray("3456") : QByteArray("0123456789"));
        QCOMPARE(seen.part("upload_id")->content, QByteArray("u-1"));
    }

    // Nagle's algorithm is off on a chunk's connection once its body flows, so
    // that its last bytes never wait for the server's delayed acknowledgement;
    // a connection to another port keeps its own setting.
    void chunkConnectionSendsWithoutDelay()
    {
        // Reads TCP_NODELAY of every socket connected to the port; a getsockopt failure counts as
        // false.
        const auto withoutDelay = [](quint16 port) {
            QList<bool> settings;
            for (const int fd : platform::connectionsTo(port)) {
                int noDelay = 0;
                socklen_t length = sizeof(noDelay);
                settings << (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) == 0 && noDelay);
            }
            return settings;
        };
        // A plain connection to another port, for which exactly one false setting is expected
        // while the chunk's connection is already set.
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress::LocalHost));
        QTcpSocket other;
        other.connectToHost(QHostAddress::LocalHost, elsewhere.serverPort());
        QVERIFY(other.waitForConnected(waits::kSucceedsMs));

        const QString local = dir.filePath("nodelay.bin");
        TransferFixture::writeLocal(local, patterned(300000));
        // The server stays silent, so the chunk's connection stays open long enough to be
        // inspected; the request is aborted at the end.
        harness.server->addFault(FaultRule::silence("/chunk/"));
        UploadFileRequest request(harness.account(), "nodelay.bin", local, "/", harness.server->url().toString() + "/chunk/", 1);
        request.setChunk(0, 300000, 300000);
        request.send();
        const quint16 port = quint16(harness.server->url().port());
        QVERIFY(QTest::qWaitFor([&] { return withoutDelay(port).contains(true); }, waits::kSucceedsMs));
        QCOMPARE(withoutDelay(elsewhere.serverPort()), QList<bool>{false});
        // Logged by the server only once its body is in: were it later, the
        // next test would count it as its own.
        QVERIFY(QTest::qWaitFor([&] { return !harness.server->requestsTo("/chunk/").isEmpty(); }, waits::kSucceedsMs));
        request.abort();
    }

    // Over TLS a chunk counts as sent once its bytes have left, not once the
    // TLS layer has them: one whose link stops on the way fails when nothing
    // moved for the idle time, not after the long wait for an answer.
    void chunkOverTlsThatStopsFailsAtTheIdleTime()
    {
        // The peer's certificate is made the trusted one, so the handshake succeeds and only the
        // data afterwards stalls.
        StalledTlsPeer peer;
        QVERIFY(peer.isListening());
        apitest::trustedCertificate() = peer.certificate();
        CorvaneApiClient::setGlobalOptions(apitest::acceptTrusted, "PCDRIVER", false);
        // Saved so it can be restored below before any check, since a failing QVERIFY returns at
        // once and would leave the shortened idle time to the following tests.
        const int idleMs = TransferIdleGuard::idleMs();
        // The handshake moves no chunk data and so counts as idle: the idle
        // time is short only from its end, the guard taking it as the
        // chunk's first bytes move.
        TransferIdleGuard::setIdleMs(waits::kSucceedsMs);
        peer.handshakeDone = [] { TransferIdleGuard::setIdleMs(1000); };
        // 16 << 20 = 16 MiB.
        const int size = 16 << 20; // more than the system's buffers on both ends take in
        const QString local = dir.filePath("stalled.bin");
        TransferFixture::writeLocal(local, patterned(size));
        UploadFileRequest request(harness.account(), "stalled.bin", local, "/",
                                  QStringLiteral("https://127.0.0.1:%1/chunk/").arg(peer.serverPort()), 1);
        request.setChunk(0, size, size);
        QSignalSpy failed(&request, &CorvaneApiRequest::failed);
        request.startUpload();
        // Below the wait for an answer, above the idle time.
        const bool ended = failed.wait(2 * waits::kSucceedsMs);
        const ApiError error = ended ? failed.first().first().value<ApiError>() : ApiError();
        const QString text = request.failureText(error);
        TransferIdleGuard::setIdleMs(idleMs);
        QVERIFY(ended);
        QCOMPARE(peer.handshakes, 1);
        // The idle failure comes as a cancelled operation, and its text names the 1000 ms that
        // passed without data.
        QCOMPARE(error.networkError, QNetworkReply::OperationCanceledError);
        QCOMPARE(text, QString("No data moved for 1000 ms."));
    }

    // A failed chunk says why: the network's reason where no body came, the
    // server's message (not its JSON) where one did.
    void chunkFailuresSayWhy_data()
    {
        // "none" leaves no listener, "reset" aborts once the body is in, "endless" answers without
        // end, and any other value is written back as the whole raw answer.
        QTest::addColumn<QString>("peer"); // "none", "reset", "endless", or the answer to send
        QTest::addColumn<bool>("whole"); // the whole file, on Qt's way, rather than a chunk
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << "none" << false << "The remote server refused to connect";
        QTest::newRow("reset") << "reset" << false << "The server has closed the connection";
        QTest::newRow("answer too long") << "HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n" << false
                                         << "The answer is too long";
        // Qt's way keeps an answer as it comes: it is cut off at the same bound.
        QTest::newRow("answer too long on Qt's way")
            << "HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n" << true << "The answer is too long";
        QTest::newRow("endless answer on Qt's way") << "endless" << true << "The answer is too long";
        QTest::newRow("status without a body") << "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n" << false
                                               << "The server answered the chunk with status 500.";
        QTest::newRow("server's message")
            << "HTTP/1.1 403 No\r\nContent-Length: 28\r\n\r\n{\"error_msg\": \"Above quota\"}" << false
            << "Above quota";
        QTest::newRow("a 200 that confirms nothing") << "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" << false
                                                     << "The server's answer to the chunk is empty.";
    }

    void chunkFailuresSayWhy()
    {
        QFETCH(QString, peer);
        QFETCH(bool, whole);
        QFETCH(QString, text);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        // Closing after listen keeps the port number while nothing listens on it, so the
        // connection is refused.
        if (peer == "none")
            server.close();
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, peer] {
                // Collects what has arrived in a dynamic property until the multipart body ends
                // with its closing "--\r\n".
                socket->setProperty("seen", socket->property("seen").toByteArray() + socket->readAll());
                if (!socket->property("seen").toByteArray().endsWith("--\r\n"))
                    return; // the multipart body is not in yet
                if (peer == "reset") {
                    socket->abort();
                } else if (peer == "endless") {
                    // 1 MiB pieces of a chunked answer without end; 64 MiB
                    // at most, so that a client that never cuts fails here.
                    socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
                    // In chunked encoding the size line is hex: 100000 is 1 << 20, the length of
                    // the piece that follows.
                    const QByteArray piece = "100000\r\n" + QByteArray(1 << 20, 'x') + "\r\n";
                    // Counter on the heap, freed with the socket; the piece is topped up whenever
                    // less than one piece is waiting, 64 more at most after the first.
                    auto *sent = new int(0);
                    connect(socket, &QObject::destroyed, [sent] { delete sent; });
                    connect(socket, &QTcpSocket::bytesWritten, socket, [socket, piece, sent] {
                        if (socket->bytesToWrite() < piece.size() && *sent < 64) {
                            ++*sent;
                            socket->write(piece);
                        }
                    });
                    socket->write(piece);
                } else {
                    socket->write(peer.toLatin1());
                }
            });
        });
        const QString local = dir.filePath("why.txt");
        TransferFixture::writeLocal(local, "0123456789");
        UploadFileRequest request(harness.account(), "why.txt", local, "/",
                                  QStringLiteral("http://127.0.0.1:%1/chunk/").arg(port), 1);
        // Without setChunk the whole file goes out Qt's way.
        if (!whole)
            request.setChunk(0, 10, 10);
        QSignalSpy failed(&request, &CorvaneApiRequest::failed);
        request.startUpload();
        QVERIFY(failed.wait(waits::kSucceedsMs));
        QCOMPARE(request.failureText(failed.first().first().value<ApiError>()), text);
    }

    // A bare "success", a folder entry, or an object with neither, which fails.
    void folderCreationAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success") << QByteArray("\"success\"") << "success";
        QTest::newRow("entry") << QByteArray(R"({"name":"n","type":"dir","path":"/Docs/n","mtime":7,"size":0})")
                               << "n|dir|/Docs/n|7";
        QTest::newRow("neither") << QByteArray("{}") << "failed";
    }

    void folderCreationAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        harness.answer(kRepo + "/dir/", 200, body);
        CreatorFolderRequest request(harness.account(), LibraryId, "/Docs/n", false);
        // The "success" row waits on one signal name and the others on another; the entry arrives
        // as a ListFilesInfo in the first value.
        const Outcome one = Harness::run(request, outcome == "success" ? "success" : "success2");
        const RecordedRequest seen = harness.onlyRequest();
        // The path goes out percent-encoded with reloaddir=false, and the form carries only the
        // mkdir operation.
        QCOMPARE(seen.target, kRepo + "/dir/?p=%2FDocs%2Fn&reloaddir=false");
        QCOMPARE(seen.form, (TextPairs{{"operation", "mkdir"}}));
        if (outcome == "failed") {
            QVERIFY(one.failed);
        } else if (outcome != "success") {
            const ListFilesInfo info = one.values.at(0).value<ListFilesInfo>();
            QCOMPARE(QStringList({info.name, info.objectType, info.path, QString::number(info.mtime)}).join('|'),
                     outcome);
        } else {
            QVERIFY(one.succeeded);
        }
    }
};

// The Q_OBJECT class is declared in this .cpp, so its moc output is included right after.
TOVRIN_TEST_MAIN(TestTransferRequests)
#include "tst_transferrequests.moc"
