// Downloads through the transfer manager against the fake server, over HTTP
// and HTTPS: the chain of requests, the partial file and its resumes, the
// faults of the network and the disk, and the texts of failures.

#include "common/testmain.h"
#include "common/transferfixture.h"
#include "common/warning-log.h"
#include "platform/filetimes.h"

#include <QRegularExpression>

using namespace transferfixture;

Q_DECLARE_METATYPE(FaultRule)

namespace {

const qint64 T = 1600000000;
const QString kDown = QStringLiteral("/transfer/down/");
// The idle guard of the rows that test it, once the server has their request.
const int kShortIdleMs = 1000;

} // namespace

class TestDownloadTask : public QObject
{
    Q_OBJECT
    std::unique_ptr<TransferFixture> fx;
    QString brokenAddress; // of the GET that failAfterCut broke

    void useServer(bool https = false) { fx = std::make_unique<TransferFixture>(https); }

    // A first run that the server cuts after `bytes` of the body: the task fails, its partial file stays.
    QString failAfterCut(const QString &path, qint64 bytes)
    {
        FaultRule cut = FaultRule::cut(kDown, bytes, FaultRule::Match::Prefix);
        cut.times = 1;
        fx->server->addFault(cut);
        if (!fx->download(path) || TransferFixture::downloadState(path) != DOWNLOAD_FAILED)
            return QString();
        const QList<RecordedRequest> gets = fx->requestsUnder(kDown);
        if (gets.isEmpty())
            return QString();
        brokenAddress = gets.last().path;
        DownLoadTask copy;
        TransferFixture::downloadState(path, &copy);
        return copy.m_partial_path;
    }

    // The data GETs of the runs after the cut. Qt may send the broken GET
    // again on its own, late, even once the next run has begun: that address
    // is no later run's.
    QList<RecordedRequest> dataRequests() const
    {
        QList<RecordedRequest> gets;
        for (const RecordedRequest &get : fx->requestsUnder(kDown)) {
            if (get.path != brokenAddress)
                gets << get;
        }
        return gets;
    }

private slots:
    void cleanup()
    {
        fx.reset();
        brokenAddress.clear();
    }

    void downloadsIntoTheCacheWithTheServersTime_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    void downloadsIntoTheCacheWithTheServersTime()
    {
        QFETCH(bool, https);
        useServer(https);
        const QByteArray content = patterned(300000);
        fx->server->model().writeFile(kLib, "/docs/report.pdf", content, T);
        QSignalSpy done(FileMgr::instance(), &FileMgr::signal_download_done);
        apitest::LogCapture log;

        QCOMPARE(FileMgr::instance()->addDownloadTask(kLib, "/docs/report.pdf",
                                                      TransferFixture::localPath("/docs/report.pdf"), LEVEL_NORMAL),
                 int(TASK_NONE));
        QVERIFY(TransferFixture::tickUntil([&] { return !done.isEmpty(); }));

        QCOMPARE(done.first(), (QList<QVariant>{kLib, "/docs/report.pdf"}));
        QCOMPARE(TransferFixture::downloadState("/docs/report.pdf"), int(TASK_NONE));
        const QString local = TransferFixture::localPath("/docs/report.pdf");
        QCOMPARE(TransferFixture::readLocal(local), content);
        QCOMPARE(fileCreationTime(local), T);
        QCOMPARE(QFileInfo(local).lastModified().toSecsSinceEpoch(), T);
        QVERIFY(QDir(SettingMg::instance()->tmpDataDir()).entryList(QDir::Files).isEmpty());
        QCOMPARE(fx->messageTexts(), (QStringList{"report.pdf download started.", "report.pdf download successful."}));
        QCOMPARE(fx->messages.first().title, QString("Transmit a message"));
        QCOMPARE(fx->messages.first().ms, 10000);
        QCOMPARE(fx->messages.first().icon, 1);

        // detail, link, data: the data request carries no range on a first run.
        QCOMPARE(fx->requestsUnder("/api2/repos/" + kLib + "/file/detail/").size(), 1);
        QCOMPARE(fx->requestsUnder("/api2/repos/" + kLib + "/file/").size(), 2);
        const QList<RecordedRequest> data = fx->requestsUnder(kDown);
        QCOMPARE(data.size(), 1);
        QVERIFY(!data.first().hasHeader("Range"));
        QCOMPARE(data.first().tls, https);
        QVERIFY(fx->server->signatureErrors().isEmpty());
        // Neither the download address nor the token reaches the log.
        QVERIFY(apitest::LogCapture::linesWith(kDown).isEmpty());
        QVERIFY(apitest::LogCapture::linesWith(drivefixture::kToken).isEmpty());
    }

    void resumesFromThePartialFileWithTheFirstCommit()
    {
        useServer();
        FakeServerOptions options = fx->server->options();
        options.linkForm = FakeServerOptions::LinkForm::Object;
        fx->server->setOptions(options);
        const QByteArray content = patterned(700000);
        fx->server->model().writeFile(kLib, "/big.bin", content, T);
        const QString commit = fx->server->model().library(kLib)->headCommit;

        const QString partial = failAfterCut("/big.bin", 300000);
        const QRegularExpression name("^" + QRegularExpression::escape(SettingMg::instance()->tmpDataDir())
                                      + "/big\\.bin\\.[A-Za-z0-9]{8}\\.partial$");
        QVERIFY2(name.match(partial).hasMatch(), qPrintable(partial));
        const qint64 kept = QFileInfo(partial).size();
        // What reached the disk is the file's start; what was still buffered is asked for again.
        QVERIFY(kept > 0 && kept <= 300000);
        QCOMPARE(TransferFixture::readLocal(partial), content.left(int(kept)));
        QVERIFY(fx->messageTexts().contains("big.bin download failed."));

        // Asked for again: waiting again, then continued from the partial file's size.
        QCOMPARE(FileMgr::instance()->addDownloadTask(kLib, "/big.bin", TransferFixture::localPath("/big.bin"),
                                                      LEVEL_NORMAL),
                 int(DOWNLOAD_FAILED));
        QCOMPARE(TransferFixture::downloadState("/big.bin"), int(DOWNLOAD_WAITING));
        QVERIFY(fx->download("/big.bin"));
        QCOMPARE(TransferFixture::downloadState("/big.bin"), int(TASK_NONE));
        QCOMPARE(TransferFixture::readLocal(TransferFixture::localPath("/big.bin")), content);

        const QList<RecordedRequest> links = fx->requestsUnder("/api2/repos/" + kLib + "/file/");
        QCOMPARE(links.last().queryValue("commit_id"), commit);
        const RecordedRequest resumed = dataRequests().last();
        QCOMPARE(resumed.header("Range"), QByteArray("bytes=") + QByteArray::number(kept) + "-");
        QVERIFY(!resumed.header("If-Range").isEmpty());
    }

    void deletedPartialFileIsBegunAgainUnderItsName()
    {
        useServer();
        const QByteArray content = patterned(400000, 8);
        fx->server->model().writeFile(kLib, "/d.bin", content, T);
        const QString partial = failAfterCut("/d.bin", 200000);
        QVERIFY(QFile::remove(partial));
        fx->server->clearRequests();
        // Held back, so that the running task is seen with its partial file.
        // A late copy of the broken GET is held too; no one waits for its answer.
        fx->server->addFault(FaultRule::hold(kDown, FaultRule::Match::Prefix));
        FileMgr::instance()->addDownloadTask(kLib, "/d.bin", TransferFixture::localPath("/d.bin"), LEVEL_NORMAL);
        DownLoadTask copy;
        QVERIFY(TransferFixture::tickUntil([&] {
            return TransferFixture::downloadState("/d.bin", &copy) == DOWNLOADING && !copy.m_partial_path.isEmpty()
                   && !dataRequests().isEmpty();
        }));
        QCOMPARE(copy.m_partial_path, partial);
        fx->server->releaseHeld();
        QVERIFY(fx->download("/d.bin"));
        QCOMPARE(TransferFixture::readLocal(TransferFixture::localPath("/d.bin")), content);
        QVERIFY(!dataRequests().first().hasHeader("Range"));
    }

    void changedFileIsFetchedAfresh()
    {
        useServer();
        FakeServerOptions options = fx->server->options();
        options.linkForm = FakeServerOptions::LinkForm::Object;
        fx->server->setOptions(options);
        fx->server->model().writeFile(kLib, "/v.bin", patterned(400000, 1), T);
        const QString partial = failAfterCut("/v.bin", 200000);
        QVERIFY(QFileInfo(partial).size() > 0);

        const QByteArray second = patterned(400000, 2);
        fx->server->model().writeFile(kLib, "/v.bin", second, T + 60);
        fx->server->clearRequests();
        // While the restarted task learns the server's version, a reader
        // following it must never be offered the old version's bytes.
        const QString detail = "/api2/repos/" + kLib + "/file/detail/";
        fx->server->addFault(FaultRule::hold(detail));
        FileMgr::instance()->addDownloadTask(kLib, "/v.bin", TransferFixture::localPath("/v.bin"), LEVEL_NORMAL);
        int offeredOld = 0;
        const auto ended = [&] {
            DownLoadTask copy;
            const int state = TransferFixture::downloadState("/v.bin", &copy);
            if (state == DOWNLOADING && !copy.m_partial_path.isEmpty()
                && !second.startsWith(TransferFixture::readLocal(copy.m_partial_path)))
                ++offeredOld;
            return state == TASK_NONE || state == DOWNLOAD_FAILED;
        };
        QVERIFY(TransferFixture::tickUntil([&] { return ended() || !fx->requestsUnder(detail).isEmpty(); }));
        QVERIFY(!ended());
        fx->server->releaseHeld();
        QVERIFY(TransferFixture::tickUntil(ended));
        QCOMPARE(offeredOld, 0);
        QCOMPARE(TransferFixture::readLocal(TransferFixture::localPath("/v.bin")), second);
        QVERIFY(!dataRequests().last().hasHeader("Range"));
        // The commit of the first link named the old version: not asked for again.
        QCOMPARE(fx->requestsUnder("/api2/repos/" + kLib + "/file/").last().queryValue("commit_id"), QString());
        QCOMPARE(fileCreationTime(TransferFixture::localPath("/v.bin")), T + 60);
    }

    // The server's answers when the partial file meets content other than its own.
    void partialFileIsNeverSpliced_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("200 to a ranged GET") << 0;
        QTest::newRow("same address, other content") << 1;
    }

    void partialFileIsNeverSpliced()
    {
        QFETCH(int, fault);
        useServer();
        const QByteArray content = patterned(500000, 3);
        fx->server->model().writeFile(kLib, "/s.bin", content, T);
        QVERIFY(!failAfterCut("/s.bin", 250000).isEmpty());
        QByteArray expected = content;
        if (fault == 0) {
            fx->server->addFault(FaultRule::wholeBodyForRanges(kDown, FaultRule::Match::Prefix));
        } else {
            // Same size and time, other bytes: only the content's validator tells.
            expected = patterned(500000, 4);
            fx->server->addFault(FaultRule::serveContent(kDown, expected, FaultRule::Match::Prefix));
        }
        fx->server->clearRequests();
        FileMgr::instance()->addDownloadTask(kLib, "/s.bin", TransferFixture::localPath("/s.bin"), LEVEL_NORMAL);
        QVERIFY(fx->download("/s.bin"));
        QCOMPARE(TransferFixture::downloadState("/s.bin"), int(TASK_NONE));
        QCOMPARE(TransferFixture::readLocal(TransferFixture::localPath("/s.bin")), expected);
        QVERIFY(dataRequests().last().hasHeader("Range"));
    }

    // A download paused for an urgent read keeps what tells its partial
    // file's version: a save on the server of the same size within the same
    // second, made meanwhile, is noticed when it goes on. The partial file is
    // begun afresh or continued under If-Range, never joined to the new
    // version's rest.
    void pausedDownloadNeverJoinsTwoVersions_data()
    {
        QTest::addColumn<int>("linkForm");
        QTest::newRow("link as text") << int(FakeServerOptions::LinkForm::QuotedText);
        QTest::newRow("link with its commit") << int(FakeServerOptions::LinkForm::Object);
    }

    void pausedDownloadNeverJoinsTwoVersions()
    {
        QFETCH(int, linkForm);
        useServer();
        FakeServerOptions options = fx->server->options();
        options.linkForm = FakeServerOptions::LinkForm(linkForm);
        fx->server->setOptions(options);
        const QByteArray first = patterned(400000, 21);
        const QByteArray second = patterned(400000, 22);
        fx->server->model().writeFile(kLib, "/p/a.bin", first, T);
        for (const char *name : {"/p/b.bin", "/p/c.bin", "/p/urgent.bin"})
            fx->server->model().writeFile(kLib, name, patterned(300000, 23), T);
        // The three downloads that run stop halfway, their connections open.
        FaultRule stalled = FaultRule::stall(kDown, 200000, FaultRule::Match::Prefix);
        stalled.times = 3;
        fx->server->addFault(stalled);
        // A task is made at level 0; asked for again, as every read asks, it rises.
        const auto ask = [](const QString &path, int level) {
            for (int i = 0; i < 2; ++i)
                FileMgr::instance()->addDownloadTask(kLib, path, TransferFixture::localPath(path), level);
        };
        ask("/p/a.bin", LEVEL_NORMAL);
        ask("/p/b.bin", LEVEL_HIGH);
        ask("/p/c.bin", LEVEL_HIGH);
        DownLoadTask copy;
        QVERIFY(TransferFixture::tickUntil([&] {
            return fx->requestsUnder(kDown).size() == 3
                   && TransferFixture::downloadState("/p/a.bin", &copy) == DOWNLOADING
                   && QFileInfo(copy.m_partial_path).size() > 0;
        }));

        // An urgent read pauses the download of the lowest level.
        ask("/p/urgent.bin", LEVEL_URGENT);
        QVERIFY(TransferFixture::tickUntil(
            [&] { return TransferFixture::downloadState("/p/urgent.bin") == TASK_NONE; }));
        QCOMPARE(TransferFixture::downloadState("/p/a.bin"), int(DOWNLOAD_PAUSED));
        fx->server->model().writeFile(kLib, "/p/a.bin", second, T);
        fx->server->clearRequests();

        QVERIFY(fx->download("/p/a.bin"));
        QCOMPARE(TransferFixture::downloadState("/p/a.bin"), int(TASK_NONE));
        QCOMPARE(TransferFixture::readLocal(TransferFixture::localPath("/p/a.bin")), second);
        const RecordedRequest resumed = fx->requestsUnder(kDown).last();
        QVERIFY(!resumed.hasHeader("Range") || !resumed.header("If-Range").isEmpty());
    }

    // A range the server refuses with 416 is never asked for again: the
    // partial file is dropped and the whole file fetched in the same run.
    void refusedRangeBeginsThePartialFileAfresh()
    {
        useServer();
        const QByteArray content = patterned(500000, 8);
        fx->server->model().writeFile(kLib, "/q.bin", content, T);
        const QString partial = failAfterCut("/q.bin", 250000);
        QVERIFY(!partial.isEmpty());
        // Under load less than the cut may have reached the disk: the range
        // asks from what did.
        const qint64 kept = QFileInfo(partial).size();
        QVERIFY(kept > 0 && kept <= 250000);
        fx->server->addFault(FaultRule::refuseRanges(kDown, FaultRule::Match::Prefix));
        fx->server->clearRequests();
        fx->messages.clear();
        FileMgr::instance()->addDownloadTask(kLib, "/q.bin", TransferFixture::localPath("/q.bin"), LEVEL_NORMAL);
        QVERIFY(fx->download("/q.bin"));
        QCOMPARE(TransferFixture::downloadState("/q.bin"), int(TASK_NONE));
        QCOMPARE(TransferFixture::readLocal(TransferFixture::localPath("/q.bin")), content);
        const QList<RecordedRequest> gets = dataRequests();
        QCOMPARE(gets.size(), 2);
        QCOMPARE(gets.first().header("Range"), "bytes=" + QByteArray::number(kept) + "-");
        QCOMPARE(gets.first().status, 416);
        QVERIFY(!gets.last().hasHeader("Range"));
        QCOMPARE(fx->messageTexts(), (QStringList{"q.bin download started.", "q.bin download successful."}));
    }

    // A partial file that holds the whole file needs no GET: the server
    // would answer the range past its end with 416.
    void wholePartialFileIsPlacedWithoutAnotherGet()
    {
        useServer();
        const QByteArray content = patterned(100000, 5);
        fx->server->model().writeFile(kLib, "/w/whole.bin", content, T);
        // The data arrives, but the target folder cannot be made: a file stands in its way.
        const QString blocker = TransferFixture::localPath("/w");
        TransferFixture::writeLocal(blocker, "in the way");
        QVERIFY(fx->download("/w/whole.bin"));
        DownLoadTask copy;
        QCOMPARE(TransferFixture::downloadState("/w/whole.bin", &copy), int(DOWNLOAD_FAILED));
        QCOMPARE(copy.m_error_msg, QString("File write failed"));
        QCOMPARE(TransferFixture::readLocal(copy.m_partial_path), content);

        QVERIFY(QFile::remove(blocker));
        fx->server->clearRequests();
        FileMgr::instance()->addDownloadTask(kLib, "/w/whole.bin", TransferFixture::localPath("/w/whole.bin"),
                                             LEVEL_NORMAL);
        QVERIFY(fx->download("/w/whole.bin"));
        QCOMPARE(TransferFixture::downloadState("/w/whole.bin"), int(TASK_NONE));
        QCOMPARE(TransferFixture::readLocal(TransferFixture::localPath("/w/whole.bin")), content);
        QVERIFY(fx->requestsUnder(kDown).isEmpty());
    }

    void slowAndChunkedBodiesComplete_data()
    {
        QTest::addColumn<FaultRule>("rule");
        // Held halfway, so that a reader sees it while it runs.
        FaultRule trickle = FaultRule::trickle(kDown, 50000, 20, FaultRule::Match::Prefix);
        trickle.holdAfter = 100000;
        QTest::newRow("trickle") << trickle;
        QTest::newRow("chunked") << FaultRule::sendChunked(kDown, FaultRule::Match::Prefix);
    }

    void slowAndChunkedBodiesComplete()
    {
        QFETCH(FaultRule, rule);
        useServer();
        const QByteArray content = patterned(400000, 6);
        fx->server->model().writeFile(kLib, "/t.bin", content, T);
        fx->server->addFault(rule);
        FileMgr::instance()->addDownloadTask(kLib, "/t.bin", TransferFixture::localPath("/t.bin"), LEVEL_NORMAL);
        // While it runs, a reader follows the partial file.
        qint64 seenWhileRunning = 0;
        const auto ended = [&] {
            DownLoadTask copy;
            const int state = TransferFixture::downloadState("/t.bin", &copy);
            if (state == DOWNLOADING && !copy.m_partial_path.isEmpty())
                seenWhileRunning = qMax(seenWhileRunning, QFileInfo(copy.m_partial_path).size());
            return state == TASK_NONE || state == DOWNLOAD_FAILED;
        };
        if (rule.holdAfter > 0) {
            QVERIFY(TransferFixture::tickUntil([&] { return ended() || seenWhileRunning > 0; }));
            fx->server->releaseHeld();
        }
        QVERIFY(TransferFixture::tickUntil(ended));
        QCOMPARE(TransferFixture::readLocal(TransferFixture::localPath("/t.bin")), content);
        if (rule.holdAfter > 0)
            QVERIFY(seenWhileRunning > 0);
    }

    // Nothing is done unless all its bytes are in place; the partial file stays for a resume.
    void incompleteBodiesFail_data()
    {
        QTest::addColumn<FaultRule>("rule");
        QTest::addColumn<QString>("message");
        QTest::newRow("reset before the body") << FaultRule::cut(kDown, 0, FaultRule::Match::Prefix)
                                               << "Network connection failed";
        QTest::newRow("reset inside the body") << FaultRule::cut(kDown, 150000, FaultRule::Match::Prefix)
                                               << "Network connection failed";
        FaultRule chunkedCut = FaultRule::cut(kDown, 150000, FaultRule::Match::Prefix);
        chunkedCut.chunked = true;
        QTest::newRow("chunked body cut short") << chunkedCut << "Network connection failed";
        QTest::newRow("shorter than the detail says")
            << FaultRule::serveContent(kDown, patterned(300000, 7).left(1000), FaultRule::Match::Prefix)
            << "Network connection failed";
        // The idle guard's short time is this row's alone: it starts once
        // the server has the request, and the guard takes it at the next
        // report of progress, which Qt sends for pieces some time apart.
        FaultRule stalled = FaultRule::stall(kDown, 100000, FaultRule::Match::Prefix);
        stalled.held = true;
        stalled.trickleBytes = 20000;
        stalled.trickleDelayMs = 150;
        QTest::newRow("stall without closing") << stalled << "Network connection failed";
        QTest::newRow("expired link") << FaultRule::answer(kDown, 403, R"({"error_msg":"Access denied"})",
                                                           FaultRule::Match::Prefix)
                                      << "Access denied";
        QTest::newRow("invalid file id") << FaultRule::answer(kDown, 404, R"({"error_msg":"Invalid file id"})",
                                                              FaultRule::Match::Prefix)
                                         << "Invalid file id";
    }

    // A download that failed leaves no guard behind to report a stall later.
    void failedDownloadReportsNoStall()
    {
        useServer();
        fx->server->model().writeFile(kLib, "/n.bin", patterned(1000), T);
        FaultRule refused = FaultRule::answer(kDown, 404, R"({"error_msg":"Invalid file id"})",
                                              FaultRule::Match::Prefix);
        refused.held = true;
        fx->server->addFault(refused);
        WarningLog warnings;
        FileMgr::instance()->addDownloadTask(kLib, "/n.bin", TransferFixture::localPath("/n.bin"), LEVEL_NORMAL);
        QVERIFY(fx->tickReleasing(kDown, kShortIdleMs,
                                  [] { return TransferFixture::downloadState("/n.bin") != DOWNLOADING; }));
        QCOMPARE(TransferFixture::downloadState("/n.bin"), int(DOWNLOAD_FAILED));
        QTest::qWait(2 * kShortIdleMs);
        QVERIFY2(warnings.lines.filter("stalled").isEmpty(), qPrintable(warnings.lines.join('\n')));
    }

    void incompleteBodiesFail()
    {
        QFETCH(FaultRule, rule);
        QFETCH(QString, message);
        useServer();
        const QByteArray content = patterned(300000, 7);
        fx->server->model().writeFile(kLib, "/i.bin", content, T);
        rule.times = 1;
        fx->server->addFault(rule);
        if (rule.held) {
            FileMgr::instance()->addDownloadTask(kLib, "/i.bin", TransferFixture::localPath("/i.bin"), LEVEL_NORMAL);
            QVERIFY(fx->tickReleasing(kDown, kShortIdleMs, [] {
                const int state = TransferFixture::downloadState("/i.bin");
                return state == TASK_NONE || state == DOWNLOAD_FAILED;
            }));
            TransferIdleGuard::setIdleMs(waits::kSucceedsMs);
        } else {
            QVERIFY(fx->download("/i.bin"));
        }
        DownLoadTask copy;
        QCOMPARE(TransferFixture::downloadState("/i.bin", &copy), int(DOWNLOAD_FAILED));
        QCOMPARE(copy.m_error_msg, message);
        QVERIFY(!QFileInfo::exists(TransferFixture::localPath("/i.bin")));
        const QByteArray kept = TransferFixture::readLocal(copy.m_partial_path);
        QVERIFY(content.startsWith(kept));

        // Asked for again, the file arrives whole.
        FileMgr::instance()->addDownloadTask(kLib, "/i.bin", TransferFixture::localPath("/i.bin"), LEVEL_NORMAL);
        QVERIFY(fx->download("/i.bin"));
        QCOMPARE(TransferFixture::readLocal(TransferFixture::localPath("/i.bin")), content);
    }

    void linkAndDetailFailuresSetTheirTexts_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("not found") << "file/" << 404 << QByteArray(R"({"error_msg":"File not found."})")
                                   << "File not found";
        QTest::newRow("no id") << "file/" << 404 << QByteArray("Failed to get file id by path.") << "File not found";
        QTest::newRow("no permission") << "file/" << 403
                                       << QByteArray("You do not have permission to download file.")
                                       << "Not have permission to download";
        QTest::newRow("authorize") << "file/" << 400 << QByteArray("need authorize again.") << "Need authorize again.";
        QTest::newRow("secret level")
            << "file/" << 403
            << QByteArray("Cannot operate file that's secret level higher than operator's secret level")
            << "Your security level is not sufficient to download.";
        QTest::newRow("unknown words") << "file/" << 500 << QByteArray("Internal trouble") << "";
        QTest::newRow("detail keeps the body") << "file/detail/" << 500 << QByteArray("detail trouble")
                                               << "detail trouble";
    }

    void linkAndDetailFailuresSetTheirTexts()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        useServer();
        fx->server->model().writeFile(kLib, "/l.txt", "l", T);
        fx->server->addFault(FaultRule::answer("/api2/repos/" + kLib + "/" + endpoint, status, body));
        QVERIFY(fx->download("/l.txt"));
        DownLoadTask copy;
        QCOMPARE(TransferFixture::downloadState("/l.txt", &copy), int(DOWNLOAD_FAILED));
        QCOMPARE(copy.m_error_msg, message);
        QCOMPARE(fx->messageTexts(), (QStringList{"l.txt download started.", "l.txt download failed."}));
    }

    // No temporary folder: nothing is written at the root of the file system.
    void missingTemporaryFolderFailsTheTask()
    {
        useServer();
        fx->server->model().writeFile(kLib, "/m.txt", "m", T);
        const QString tmp = SettingMg::instance()->tmpDataDir();
        QVERIFY(QDir(tmp).removeRecursively());
        TransferFixture::writeLocal(tmp, "a file where the folder goes");
        QVERIFY(SettingMg::instance()->tmpDataDir().isEmpty());
        const bool ran = fx->download("/m.txt");
        QFile::remove(tmp);
        QVERIFY(ran);
        DownLoadTask copy;
        QCOMPARE(TransferFixture::downloadState("/m.txt", &copy), int(DOWNLOAD_FAILED));
        QCOMPARE(copy.m_error_msg, QString("File write failed"));
        QVERIFY(fx->requestsUnder(kDown).isEmpty());
    }

    // The account's tasks go with it; a late answer writes nothing anywhere.
    void accountChangeDropsRunningTasks()
    {
        useServer();
        fx->server->model().writeFile(kLib, "/a.bin", patterned(200000), T);
        FaultRule late = FaultRule::trickle(kDown, 20000, 50, FaultRule::Match::Prefix);
        late.held = true;
        fx->server->addFault(late);
        FileMgr::instance()->addDownloadTask(kLib, "/a.bin", TransferFixture::localPath("/a.bin"), LEVEL_NORMAL);
        DownLoadTask copy;
        QVERIFY(TransferFixture::tickUntil([&] {
            return TransferFixture::downloadState("/a.bin", &copy) == DOWNLOADING && !copy.m_partial_path.isEmpty()
                   && !fx->requestsUnder(kDown).isEmpty();
        }));
        const int messagesBefore = fx->messages.size();
        QSignalSpy done(FileMgr::instance(), &FileMgr::signal_download_done);
        FileMgr::instance()->setAccount(Account());
        QCOMPARE(TransferFixture::downloadState("/a.bin"), int(TASK_NONE));
        // The answer comes after the request was dropped: it finds nobody.
        fx->server->releaseHeld();
        TRY_COMPARE(fx->requestsUnder(kDown).first().shapedBodyEnd, -1);
        QVERIFY(TransferFixture::tickUntil([] { return true; }));
        QCOMPARE(fx->messages.size(), messagesBefore);
        QVERIFY(done.isEmpty());
        QVERIFY(!QFileInfo::exists(TransferFixture::localPath("/a.bin")));
    }

    void linkFailureTable_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("first match wins") << QByteArray("Not found. need authorize again.") << "File not found";
        QTest::newRow("case matters") << QByteArray("file not found") << "";
    }

    void linkFailureTable()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QCOMPARE(DownLoadTask::linkFailureText(body), message);
    }

    void dataFailureTable_data()
    {
        QTest::addColumn<bool>("writeError");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("write error first") << true << QByteArray("Access denied") << "File write failed";
        QTest::newRow("invalid id") << false << QByteArray("Invalid file id") << "Invalid file id";
        QTest::newRow("denied") << false << QByteArray("Access denied") << "Access denied";
        QTest::newRow("anything else") << false << QByteArray() << "Network connection failed";
    }

    void dataFailureTable()
    {
        QFETCH(bool, writeError);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QCOMPARE(DownLoadTask::dataFailureText(writeError, body), message);
    }
};

TOVRIN_TEST_MAIN(TestDownloadTask)
#include "tst_downloadtask.moc"
