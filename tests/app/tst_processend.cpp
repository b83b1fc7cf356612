// The built program's end, however it comes: while it talks to its server
// over TLS (Qt's network threads must be over at the end), while a hash or a
// placing is stuck on a disk that never answers, on a second SIGTERM, on the
// hang-ups of a session's or a terminal's end, when its display goes or
// stops answering, and when its log stalls, also before the signal is heard
// or with no thread to spare. Whatever runs is given up without a crash, a
// sanitizer report or a thread left running, and within the end's bound.

#include "common/driveprocessfixture.h"
#include "common/skip-unless-ci.h"
#include "common/sqlitefile.h"
#include "common/testmain.h"
#include "common/xvfb-display.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <csignal>
#include <unistd.h>

using namespace driveprocessfixture;

namespace {

const QString kListings = "/api2/repos/" + kLib + "/dir/";
const int kListingPeers = 24;

QString folderOf(int peer)
{
    return "/folder" + QString::number(peer);
}

// Writes content over the drive file in blocks a bridge frame holds.
bool writeInBlocks(const QString &drivePath, const QByteArray &content)
{
    const int block = 256 << 10;
    for (int at = 0; at < content.size(); at += block) {
        const QByteArray part = content.mid(at, block);
        if (AppMgr::requestWriteFile(part.constData(), quint64(part.size()), quint64(at), drivePath) != part.size())
            return false;
    }
    return true;
}

// What the end logs when it gives up waiting for a step.
const QString kGivenUp = QStringLiteral("ending now with code 0, leaving ");

// The end's own lines, the first and the last.
const QString kEnding = QStringLiteral("the process ends with code 0: what runs is given up");
const QString kStepsOver = QStringLiteral("the end's steps are over");

// True when Qt's reader of an X connection is one of the copy's threads:
// it runs on the X display, not on the offscreen platform Qt falls back to.
bool usesTheXDisplay(const QProcess *driver)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(driver->processId());
    for (const QString &thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks + "/" + thread + "/comm");
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "QXcbEventQueue")
            return true;
    }
    return false;
}

// Within its scope, the copies started get SIGHUP as disposition has it
// (SIG_IGN: started through nohup), whatever this test was started with.
class HangUpsAtStart
{
public:
    explicit HangUpsAtStart(void (*disposition)(int))
    {
        ::sigaction(SIGHUP, nullptr, &own);
        std::signal(SIGHUP, disposition);
    }
    ~HangUpsAtStart() { ::sigaction(SIGHUP, &own, nullptr); }
    HangUpsAtStart(const HangUpsAtStart &) = delete;
    HangUpsAtStart &operator=(const HangUpsAtStart &) = delete;

private:
    struct sigaction own = {};
};

} // namespace

class TestProcessEnd : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    // The account's server, over TLS, with a certificate the user trusted.
    std::unique_ptr<FakeServer> secure;

    int requestsTo(const QString &pathPrefix) const
    {
        const QList<RecordedRequest> requests = secure->requests();
        return int(std::count_if(requests.cbegin(), requests.cend(),
                                 [&](const RecordedRequest &request) { return request.path.startsWith(pathPrefix); }));
    }

    // The copy's work is stuck in a read of a disk that never answers, as
    // work says: an upload's hash of its source, or the placing of a
    // download, a copy across mounts, of its partial file. environment:
    // the copy's own.
    void startStuck(const QString &work, QProcess **driver, QProcessEnvironment environment = QProcessEnvironment())
    {
        if (work == "hash") {
            startWithStuckHash("/held.bin", driver, environment);
            return;
        }
        const QString folder = "/placing";
        server->model().writeFile(kLib, folder + "/p.bin", patterned(300000), T);
        QVERIFY(QDir().mkpath(cached(folder)));
        preload(&environment, "TOVRIN_OWN_MOUNT_LIB");
        environment.insert("TOVRIN_OWN_MOUNT", QFileInfo(cached(folder)).canonicalFilePath());
        const QString partials = SettingMg::instance()->tmpDataDir() + "/";
        QVERIFY(holdReadsOf(partials));
        *driver = startDriverWithSlowFile(partials, environment);
        startServing(*driver);
        QCOMPARE(AppMgr::requestMsg("download|" + docs(folder + "/p.bin")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return QFile::exists(partials + ".held"); }));
    }

    // environment, with which the copy's log write of a line that holds text
    // never returns; the returned file appears once one is held.
    QString holdLogWritesOf(const QString &text, QProcessEnvironment *environment)
    {
        const QString mark = QDir::homePath() + "/log-write.held";
        QFile::remove(mark);
        preload(environment, "TOVRIN_WRITE_HOLD_LIB");
        environment->insert("TOVRIN_WRITE_HOLD", QFileInfo(configDir()).canonicalFilePath() + "/logs");
        environment->insert("TOVRIN_WRITE_HOLD_TEXT", text);
        environment->insert("TOVRIN_WRITE_HOLD_MARK", mark);
        return mark;
    }

    // A copy on display's X server that serves the drive, its log writes held
    // as environment (its own) has them.
    void startServingOnX(const testenv::XvfbDisplay &display, QProcessEnvironment environment, QProcess **driver)
    {
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display.name());
        *driver = startDriver(environment);
        startServing(*driver);
        QVERIFY(preloaded(*driver, "TOVRIN_WRITE_HOLD_LIB"));
        QVERIFY(usesTheXDisplay(*driver));
    }

private slots:
    void initTestCase()
    {
        initFixture();
        FakeServerOptions options = serverOptions();
        options.https = true;
        // The client reads and copies every certificate of a handshake: with a
        // long chain it is still at it, in Qt's network thread, when the end comes.
        options.chainCopies = 25;
        secure = std::make_unique<FakeServer>(options);
        secure->addToken(stored.token);
        secure->model().addLibrary(library(kLib, "Docs"));
        for (int i = 0; i < kListingPeers; ++i)
            secure->model().makeFolder(kLib, folderOf(i));
        secure->model().writeFile(kLib, "/big.bin", patterned(700000), T);
        QVERIFY(secure->start() != 0);
        QCOMPARE(CertsMgr::instance()->start(), 0);
        CertsMgr::instance()->saveCertificate(secure->url(), QSslCertificate(secure->certificatePem()));
    }

    void cleanup()
    {
        cleanupFixture();
        secure->clearFaults();
        secure->releaseHeld();
    }

    // SIGTERM, as a session that ends sends it, while a request runs on each
    // kind of connection the program keeps: Qt's for the API and for
    // downloads, each with a thread of its own, and an upload chunk's own.
    void sigtermWhileATlsRequestRunsEndsCleanly_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("a listing still trickling in") << "listing" << kListings;
        QTest::newRow("listings in their handshakes") << "listings" << kListings;
        QTest::newRow("an upload waiting for its answer") << "upload" << "/transfer/up/";
        QTest::newRow("a download still trickling in") << "download" << "/transfer/down/";
    }

    void sigtermWhileATlsRequestRunsEndsCleanly()
    {
        QFETCH(QString, work);
        QFETCH(QString, endpoint);
        Account saved = stored;
        saved.url = secure->url();
        QVERIFY(configMsg::instance()->saveAccount(saved));
        QProcess *driver = startDriver();
        startServing(driver);
        const int before = requestsTo(endpoint);
        QList<int> listingPeers;
        if (work == "listing") {
            // Far longer than any test waits: the listing is still coming at the end.
            FaultRule slow = FaultRule::trickle(kListings, 16, 1);
            slow.status = 200;
            slow.body = "[" + QByteArray(1 << 20, ' ') + "]";
            secure->addFault(slow);
            listingPeers << rawpeer::connectIdle(bridgePort);
            QVERIFY(listingPeers.last() >= 0);
            QVERIFY(sendAll(listingPeers.last(), frameOf("getAllRepoFiles|" + kLib + "|/")));
        } else if (work == "listings") {
            // A peer each, so that every connection Qt keeps for the server
            // is busy and more wait for one.
            for (int i = 0; i < kListingPeers; ++i) {
                listingPeers << rawpeer::connectIdle(bridgePort);
                QVERIFY(listingPeers.last() >= 0);
                QVERIFY(sendAll(listingPeers.last(), frameOf("getAllRepoFiles|" + kLib + "|" + folderOf(i))));
            }
        } else if (work == "upload") {
            secure->addFault(FaultRule::hold(endpoint, FaultRule::Match::Prefix));
            const QString item = docs("/up.bin");
            QCOMPARE(AppMgr::requestMsg("creatFile|" + item + "|32|0"), QByteArray("s_ok"));
            QVERIFY(writeInBlocks(item, patterned(3 << 20)));
            QCOMPARE(AppMgr::requestMsg("upload|" + item), QByteArray("s_ok"));
        } else {
            secure->addFault(FaultRule::trickle(endpoint, 16, 1, FaultRule::Match::Prefix));
            QCOMPARE(AppMgr::requestMsg("download|" + docs("/big.bin")), QByteArray("s_ok"));
        }
        QVERIFY(waitFor([&] { return requestsTo(endpoint) > before; }));
        QVERIFY(terminate(driver));
        for (const int peer : qAsConst(listingPeers))
            ::close(peer);
    }

    // A disk that never answers holds a thread of the copy's for ever: the
    // end gives it up past its bound, says so, and ends as it would have.
    void workStuckOnADiskDoesNotHoldTheEnd_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("left");
        QTest::newRow("a hash") << "hash" << "the uploads' hashes";
        QTest::newRow("a placing") << "placing" << "the placing of downloads";
    }
    void workStuckOnADiskDoesNotHoldTheEnd()
    {
        QFETCH(QString, work);
        QFETCH(QString, left);
        const int givenUp = loggedLines(kGivenUp + left);
        QProcess *driver = nullptr;
        startStuck(work, &driver);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(terminate(driver, End::GivenUp));
        QCOMPARE(loggedLines(kGivenUp + left), givenUp + 1);
    }

    // No thread is to be had for the whole end (the user's processes at
    // their limit): giving up past the bound needs none, and the end still
    // ends with its code rather than abort or wait for ever.
    void anEndThatGivesUpNeedsNoNewThread()
    {
        QProcessEnvironment environment;
        preload(&environment, "TOVRIN_THREAD_FAULT_LIB");
        const QString noThreads = QDir::homePath() + "/no-threads";
        environment.insert("TOVRIN_THREAD_FAULT", noThreads);
        QProcess *driver = nullptr;
        startStuck("hash", &driver, environment);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(preloaded(driver, "TOVRIN_THREAD_FAULT_LIB"));
        QVERIFY(QFile(noThreads).open(QIODevice::WriteOnly));
        QVERIFY(terminate(driver, End::GivenUp));
        QVERIFY(QFile::remove(noThreads));
    }

    // The end waits for what is stuck; whoever asked for it asks again and
    // it ends at once, with the code it was to end with.
    void aSecondSignalEndsTheEndAtOnce_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void aSecondSignalEndsTheEndAtOnce()
    {
        QFETCH(int, signal);
        QProcessEnvironment environment;
        environment.insert("TOVRIN_SHUTDOWN_BOUND_MS", QString::number(4 * kTimeoutMs));
        const int endings = loggedLines(kEnding);
        const int givenUp = loggedLines(kGivenUp + "the uploads' hashes");
        QProcess *driver = nullptr;
        startStuck("hash", &driver, environment);
        if (QTest::currentTestFailed())
            return;
        const pid_t pid = pid_t(driver->processId());
        QCOMPARE(::kill(pid, SIGTERM), 0);
        QVERIFY(waitFor([&] { return platform::processSaysEnding(pid); }));
        QVERIFY(waitFor([&] { return loggedLines(kEnding) == endings + 1; }));
        QCOMPARE(::kill(pid, signal), 0);
        QVERIFY(ended(driver));
        expectCleanExit(driver, 0);
        QCOMPARE(loggedLines(kGivenUp + "the uploads' hashes"), givenUp);
    }

    // A session's end sends SIGTERM and right after it SIGHUP, which the
    // system may hand over first; a closing terminal SIGHUP alone, or twice.
    // They come back to back before the client hears of the first (its
    // application's thread held in a log write), or each while the end waits
    // for a hash held on its disk: once the disk answers, the end runs on,
    // once and whole, and the process ends with 0.
    void hangUpsEndTheClientOnceAndWhole_data()
    {
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<bool>("unheard");
        QTest::newRow("a session's end") << QList<int>{SIGTERM, SIGHUP} << false;
        QTest::newRow("a session's end, SIGHUP handed over first") << QList<int>{SIGHUP, SIGTERM} << false;
        QTest::newRow("a closing terminal") << QList<int>{SIGHUP} << false;
        QTest::newRow("a session's end, unheard") << QList<int>{SIGTERM, SIGHUP} << true;
        QTest::newRow("a session's end, SIGHUP handed over first, unheard") << QList<int>{SIGHUP, SIGTERM} << true;
        QTest::newRow("a closing terminal's two, unheard") << QList<int>{SIGHUP, SIGHUP} << true;
    }
    void hangUpsEndTheClientOnceAndWhole()
    {
        QFETCH(QList<int>, sent);
        QFETCH(bool, unheard);
        const int endings = loggedLines(kEnding);
        const int over = loggedLines(kStepsOver);
        QProcessEnvironment environment;
        environment.insert("TOVRIN_SHUTDOWN_BOUND_MS", QString::number(4 * kTimeoutMs));
        const QString line = QStringLiteral("a line that holds the application's thread");
        const QString held = holdLogWritesOf(line, &environment);
        const QString release = QDir::homePath() + "/log-write.release";
        QFile::remove(release);
        environment.insert("TOVRIN_WRITE_HOLD_RELEASE", release);
        QProcess *driver = nullptr;
        {
            const HangUpsAtStart heard(SIG_DFL);
            startStuck("hash", &driver, environment);
        }
        if (QTest::currentTestFailed())
            return;
        const pid_t pid = pid_t(driver->processId());
        int peer = -1;
        if (unheard) {
            peer = rawpeer::connectIdle(bridgePort);
            QVERIFY(peer >= 0);
            QVERIFY(sendAll(peer, frameOf("printLog|" + line)));
            QVERIFY(waitFor([&] { return QFile::exists(held); }));
        }
        for (const int signal : sent) {
            QCOMPARE(::kill(pid, signal), 0);
            if (!unheard)
                QVERIFY(waitFor([&] { return loggedLines(kEnding) == endings + 1; }));
        }
        if (unheard) {
            QVERIFY(QFile(release).open(QIODevice::WriteOnly));
            QVERIFY(waitFor([&] { return loggedLines(kEnding) == endings + 1; }));
            ::close(peer);
        }
        QVERIFY(QFile::remove(cached("/held.bin") + ".hold"));
        QVERIFY(ended(driver));
        expectCleanExit(driver, 0);
        QCOMPARE(loggedLines(kEnding), endings + 1);
        QCOMPARE(loggedLines(kStepsOver), over + 1);
    }

    // Started to outlive its terminal (nohup), the client keeps serving
    // after a hang-up.
    void aClientStartedToIgnoreHangUpsKeepsServing()
    {
        QProcess *driver = nullptr;
        {
            const HangUpsAtStart ignored(SIG_IGN);
            driver = startDriver();
        }
        startServing(driver);
        QCOMPARE(::kill(pid_t(driver->processId()), SIGHUP), 0);
        // Answered after the signal came.
        QCOMPARE(AppMgr::requestAllRepo(0).size(), 1);
        QCOMPARE(driver->state(), QProcess::Running);
        QVERIFY(terminate(driver));
    }

    // The application's thread held when the signal comes (its log write of
    // a line the shell extension asked for stalls) never hears of it: the
    // bound runs from the signal itself, and the process is gone within it
    // (and a margin that holds on a loaded machine).
    void aThreadHeldAsTheSignalComesDoesNotHoldTheEnd()
    {
        const int boundMs = 2000;
        const int marginMs = 20000;
        const QString line = QStringLiteral("a line that the disk holds");
        QProcessEnvironment environment;
        environment.insert("TOVRIN_SHUTDOWN_BOUND_MS", QString::number(boundMs));
        const QString held = holdLogWritesOf(line, &environment);
        QProcess *driver = startDriver(environment);
        startServing(driver);
        QVERIFY(preloaded(driver, "TOVRIN_WRITE_HOLD_LIB"));
        const int peer = rawpeer::connectIdle(bridgePort);
        QVERIFY(peer >= 0);
        QVERIFY(sendAll(peer, frameOf("printLog|" + line)));
        QVERIFY(waitFor([&] { return QFile::exists(held); }));
        QCOMPARE(::kill(pid_t(driver->processId()), SIGTERM), 0);
        QVERIFY2(childprocess::waitForEnd(*driver, boundMs + marginMs), "still running past the bound");
        expectCleanExit(driver, 0, End::GivenUp);
        const QString output = errorOutput(*driver);
        QVERIFY2(output.contains(kGivenUp + "what the application's thread was doing as the end began"),
                 qPrintable(output));
        ::close(peer);
    }

    // Qt ends the process when its display's connection breaks (a session
    // ends, its X server with it): the end runs first, downloads and all,
    // and the process ends with Qt's code.
    void theDisplayGoneEndsTheClientAsQtWould()
    {
        auto display = std::make_unique<testenv::XvfbDisplay>();
        if (display->name().isEmpty())
            SKIP_UNLESS_CI("no Xvfb here");
        const QStringList said{QStringLiteral("the display's connection broke: the client ends"),
                               QStringLiteral("the process ends with code 1: what runs is given up"),
                               QStringLiteral("the end's steps are over")};
        QList<int> before;
        for (const QString &line : said)
            before << loggedLines(line);
        QProcessEnvironment environment;
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display->name());
        // The end is over in time however loaded the machine is.
        environment.insert("TOVRIN_SHUTDOWN_BOUND_MS", QString::number(kTimeoutMs));
        QProcess *driver = startDriver(environment);
        startServing(driver);
        server->addFault(slowDownloads());
        QCOMPARE(AppMgr::requestMsg("download|" + docs("/big.bin")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return requestsSent("GET", "/transfer/down/") > 0; }));

        display.reset();
        QVERIFY(ended(driver));
        expectCleanExit(driver, 1);
        for (int i = 0; i < said.size(); ++i)
            QVERIFY2(loggedLines(said.at(i)) == before.at(i) + 1, qPrintable(said.at(i)));
    }

    // An X server that stops answering (a frozen desktop: its socket stays
    // open) holds nothing of the end: Qt's teardown, which would wait for
    // it, never runs.
    void aDisplayThatStopsAnsweringDoesNotHoldTheEnd()
    {
        testenv::XvfbDisplay display;
        if (display.name().isEmpty())
            SKIP_UNLESS_CI("no Xvfb here");
        const QString over = QStringLiteral("the end's steps are over");
        const int overBefore = loggedLines(over);
        QProcessEnvironment environment;
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display.name());
        QProcess *driver = startDriver(environment);
        startServing(driver);
        QVERIFY(usesTheXDisplay(driver));
        QVERIFY(display.freeze());
        QVERIFY(terminate(driver));
        QCOMPARE(loggedLines(over), overBefore + 1);
    }

    // The log stalls just as the display goes, at Qt's warning or at the
    // client's own line after it: the end's bound runs from before both, and
    // the process ends within it with Qt's code.
    void aLogThatStallsAsTheDisplayGoesDoesNotHoldTheEnd_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("Qt's warning") << "The X11 connection broke";
        QTest::newRow("the client's line") << "the display's connection broke: the client ends";
    }
    void aLogThatStallsAsTheDisplayGoesDoesNotHoldTheEnd()
    {
        QFETCH(QString, line);
        auto display = std::make_unique<testenv::XvfbDisplay>();
        if (display->name().isEmpty())
            SKIP_UNLESS_CI("no Xvfb here");
        QProcessEnvironment environment;
        const QString held = holdLogWritesOf(line, &environment);
        QProcess *driver = nullptr;
        startServingOnX(*display, environment, &driver);
        if (QTest::currentTestFailed())
            return;

        display.reset();
        QVERIFY(ended(driver));
        expectCleanExit(driver, 1, End::GivenUp);
        QVERIFY(QFile::exists(held));
    }

    // The display gone and the end held at its own line, whoever asks again
    // ends the process at once, with the code of the end under way.
    void aSignalDuringTheDisplayLossEndEndsWithItsCode()
    {
        auto display = std::make_unique<testenv::XvfbDisplay>();
        if (display->name().isEmpty())
            SKIP_UNLESS_CI("no Xvfb here");
        QProcessEnvironment environment;
        environment.insert("TOVRIN_SHUTDOWN_BOUND_MS", QString::number(4 * kTimeoutMs));
        const QString held = holdLogWritesOf("the display's connection broke: the client ends", &environment);
        QProcess *driver = nullptr;
        startServingOnX(*display, environment, &driver);
        if (QTest::currentTestFailed())
            return;

        display.reset();
        QVERIFY(waitFor([&] { return QFile::exists(held); }));
        // Asked again until it ends: a signal sent while one is still
        // pending is the same one.
        const pid_t pid = pid_t(driver->processId());
        const QDeadlineTimer deadline(kTimeoutMs);
        do {
            QCOMPARE(::kill(pid, SIGTERM), 0);
        } while (!childprocess::waitForEnd(*driver, 100) && !deadline.hasExpired());
        expectCleanExit(driver, 1);
    }

    // A log on a disk that stalls at the end's first line is past the
    // bound's start: the end still ends, with its code.
    void aLogThatStallsDoesNotHoldTheEnd()
    {
        const int endings = loggedLines(kEnding);
        QProcessEnvironment environment;
        const QString held = holdLogWritesOf(kEnding, &environment);
        QProcess *driver = startDriver(environment);
        startServing(driver);
        QVERIFY(preloaded(driver, "TOVRIN_WRITE_HOLD_LIB"));
        QVERIFY(terminate(driver, End::GivenUp));
        // The line was held: the end went on past it.
        QVERIFY(QFile::exists(held));
        QCOMPARE(loggedLines(kEnding), endings);
    }

    // Nothing of the teardown that the end skips held a write back: the
    // drive's id, which start-up writes to setting.ini when it has none, and
    // the record of a stamped copy that a rename over the bridge moved just
    // before SIGTERM are on disk after the end, as another process reads
    // them. (Settings change only there and in the settings dialog.)
    void whatIsWrittenBeforeTheEndIsKept()
    {
        const QString file = configDir() + "/setting.ini";
        const QString kept = QSettings(file, QSettings::IniFormat).value("drive_id").toString();
        QSettings(file, QSettings::IniFormat).remove("drive_id");
        server->model().writeFile(kLib, "/kept/a.txt", "kept as it was", T);
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(readWhole(docs("/kept/a.txt"), 14), QByteArray("kept as it was"));
        QVERIFY(waitFor([&] { return pathStatus(docs("/kept/a.txt")) == STATUS_SYNCED; }));
        QCOMPARE(AppMgr::requestMsg("renameFile|" + docs("/kept/a.txt") + "|b.txt"), QByteArray("s_ok"));
        QVERIFY(terminate(driver));
        // As written, not as this process's cache of the file has it.
        const QString written = QString::fromUtf8(fileContent(file));
        QSettings(file, QSettings::IniFormat).setValue("drive_id", kept);
        static const QRegularExpression driveId("^drive_id=\\S{40}$", QRegularExpression::MultilineOption);
        QVERIFY2(driveId.match(written).hasMatch(), qPrintable(written));
        testenv::SqliteFile stamps(configDir() + "/stamps.db");
        QCOMPARE(stamps.column("SELECT path FROM stamps WHERE path LIKE '%/kept/_.txt'"),
                 QStringList{cached("/kept/b.txt")});
    }

    // A chunk's range is no line on the terminal of whoever started the client.
    void uploadWritesNothingToStandardOutput()
    {
        QProcess *driver = startDriver();
        startServing(driver);
        const QString item = "/chunks.bin";
        const QByteArray content = patterned((2 << 20) + 1);
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(item) + "|32|0"), QByteArray("s_ok"));
        QVERIFY(writeInBlocks(docs(item), content));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return server->model().fileContent(kLib, item) == content; }));
        QVERIFY(terminate(driver));
        QCOMPARE(driver->readAllStandardOutput(), QByteArray());
    }
};

TOVRIN_TEST_MAIN(TestProcessEnd)
#include "tst_processend.moc"
