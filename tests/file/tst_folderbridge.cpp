// Libraries, folder listings and path information as the shell extension
// gets them: the bridge client on its own thread, the bridge server and the
// folder manager on this one, the fake server behind them.

#include "common/clientthread.h"
#include "common/drivefixture.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "mgr/appmgr.h"
#include "mgr/settingmg.h"
#include "platform/filetimes.h"

#include <atomic>
#include <thread>

using namespace drivefixture;

namespace {

// Checks what the bridge client gets for library lists, folder listings and path information from
// a fake server that init fills. Each test starts from a new DriveFixture holding four libraries,
// one folder and two files, and logs in. Client calls go through onClientThread, so they wait on
// another thread while the test thread answers them. The three helpers below turn each result into
// one line of text, so every case compares against a single expected string, order included. The
// library ids differ in their first four characters, which is the part reposText prints.
const QString kDocs = "aaaa1111-0000-4000-8000-000000000001";
const QString kTeam = "bbbb2222-0000-4000-8000-000000000002";
const QString kDept = "cccc3333-0000-4000-8000-000000000003";
const QString kTeamDocs = "dddd4444-0000-4000-8000-000000000004";
// One stamp for the server's files and the local copy made in the tests, so that the copy of
// synced.txt matches its server file in stamp as well as in content.
const qint64 T = 1600000000;

// Builds "<first four id characters> <name> t<repoType> s<status>" for each library, joined with
// commas; an empty list gives an empty string, which the "no such folder" row expects.
QString reposText(const std::vector<ServerRepo> &repos)
{
    QStringList parts;
    for (const ServerRepo &repo : repos)
        parts << QString("%1 %2 t%3 s%4").arg(repo.id.left(4), repo.name).arg(repo.repoType).arg(repo.status);
    return parts.join(", ");
}

// Same form for listing entries, "<objectType> <name> s<status>", kept in the order the listing
// returns them, so the tests check that order too.
QString filesText(const std::vector<ListFilesInfo> &files)
{
    QStringList parts;
    for (const ListFilesInfo &file : files)
        parts << QString("%1 %2 s%3").arg(file.objectType, file.name).arg(file.status);
    return parts.join(", ");
}

// Fields in the order is_dir, remote_changed, local_changed, status; the booleans print as 0 or 1,
// so a file held only on the server reads "0 1 0 1".
QString infoText(const PathInfo &info)
{
    return QString("%1 %2 %3 %4").arg(info.is_dir).arg(info.remote_changed).arg(info.local_changed).arg(info.status);
}

} // namespace

class TestFolderBridge : public QObject
{
    Q_OBJECT
private:
    // Rebuilt for every test in init and dropped in cleanup, so no fake server state carries over
    // from one test to the next.
    std::unique_ptr<DriveFixture> fx;

private slots:
    void initTestCase()
    {
        // A connection on the loopback takes as long as the machine makes it.
        AppMgr::Timings timings;
        timings.connectTimeoutMs = waits::kSucceedsMs;
        AppMgr::setTimings(timings);
        // The bridge server must be listening before its port is stored as the one the client
        // connects to.
        QVERIFY(AppMgr::instance()->socketRunning(0));
        SettingMg::instance()->setBridgePort(AppMgr::instance()->serverPort());
    }

    void init()
    {
        fx.reset(new DriveFixture);
        FakeModel &model = fx->server->model();
        model.addLibrary(library(kDocs, "Docs", 0));
        model.addLibrary(library(kTeam, "Team", 2));
        model.addLibrary(library(kDept, "Plans", 5));
        // A second library named Docs, of the same type as Team; the expected texts show it with
        // the first eight characters of its id added to its name.
        model.addLibrary(library(kTeamDocs, "Docs", 2));
        model.makeFolder(kDocs, "/sub");
        // synced.txt gets a matching local copy in the tests that need one; remote.txt stays on
        // the server only.
        model.writeFile(kDocs, "/synced.txt", "s", T);
        model.writeFile(kDocs, "/remote.txt", "r", T);
        QVERIFY(fx->login(4));
    }

    void cleanup() { fx.reset(); }

    void libraries_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");
        // Type -1 returns every library, in the order they were added to the model.
        QTest::newRow("every library") << -1
                                       << "aaaa Docs t0 s1, bbbb Team t2 s1, cccc Plans t5 s1, dddd Docs[dddd4444] t2 s1";
        QTest::newRow("mine") << 0 << "aaaa Docs t0 s1";
        QTest::newRow("group") << 2 << "bbbb Team t2 s1, dddd Docs[dddd4444] t2 s1";
        // Type 3 has no library of its own here, yet it returns the library of type 5.
        QTest::newRow("department includes 5") << 3 << "cccc Plans t5 s1";
        QTest::newRow("no such folder") << 7 << "";
    }

    void libraries()
    {
        QFETCH(int, type);
        QFETCH(QString, expected);
        // The request runs on the client thread; its result is turned into text back on this one.
        QCOMPARE(reposText(onClientThread([type] { return AppMgr::requestAllRepo(type); })), expected);
    }

    void folderListing()
    {
        // The local copy matches the server file in content and stamp, and the listing reports it
        // as status 6; new.txt and made exist only in the cache and come after the server's
        // entries with status 2.
        const QString synced = fx->localPath(kDocs, "/synced.txt");
        DriveFixture::writeLocal(synced, "s");
        DriveFixture::stampLocal(synced, T);
        DriveFixture::writeLocal(fx->localPath(kDocs, "/new.txt"), "n");
        QVERIFY(QDir().mkpath(fx->localPath(kDocs, "/made")));

        int code = -1;
        const auto files = onClientThread([&] { return AppMgr::requestAllRepoFiles(kDocs, "", &code); });
        QCOMPARE(code, 0);
        QCOMPARE(filesText(files),
                 QString("dir sub s1, file remote.txt s1, file synced.txt s6, dir made s2, file new.txt s2"));
        QCOMPARE(files.at(0).repoId, kDocs);
    }

    void refusedListing_data()
    {
        QTest::addColumn<QString>("repoId");
        QTest::addColumn<QString>("path");
        // Each row tries to reach past the asked library, either by climbing out of it or by
        // tacking a further endpoint onto the id.
        QTest::newRow("id climbing out") << "../" + kTeam << "/";
        QTest::newRow("id reaching another endpoint") << kDocs + "/commit" << "/";
        QTest::newRow("path climbing out") << kDocs << "../" + kTeam;
    }

    void refusedListing()
    {
        QFETCH(QString, repoId);
        QFETCH(QString, path);
        // A file in Team's cache that a climbing request could expose; the empty result shows it
        // was not listed.
        DriveFixture::writeLocal(fx->localPath(kTeam, "/private.txt"), "p");
        const int before = fx->server->requests().size();
        int code = -1;
        QVERIFY(onClientThread([&] { return AppMgr::requestAllRepoFiles(repoId, path, &code); }).empty());
        // Code 1 marks the refusal, and the unchanged request count shows the refusal came before
        // anything was sent to the server.
        QCOMPARE(code, 1);
        QCOMPARE(fx->server->requests().size(), before);
    }

    void pathInfo_data()
    {
        QTest::addColumn<QString>("drivePath");
        QTest::addColumn<QString>("expected");
        // Expected texts are in infoText's order: is_dir, remote_changed, local_changed, status.
        QTest::newRow("drive root") << drive("") << "1 0 0 1";
        QTest::newRow("type folder") << drive("/Group Repositories") << "1 0 0 1";
        QTest::newRow("library root") << drive("/Group Repositories/Docs[dddd4444]") << "1 0 0 1";
        QTest::newRow("server folder") << drive("/My Repositories/Docs/sub") << "1 0 0 1";
        QTest::newRow("server file") << drive("/My Repositories/Docs/remote.txt") << "0 1 0 1";
        QTest::newRow("synced file") << drive("/My Repositories/Docs/synced.txt") << "0 0 0 6";
        // A path that climbs out gets a folder's answer and a return of 0, not an error code.
        QTest::newRow("refused path") << drive("/My Repositories/Docs/../../x") << "1 0 0 1";
    }

    void pathInfo()
    {
        QFETCH(QString, drivePath);
        QFETCH(QString, expected);
        const QString synced = fx->localPath(kDocs, "/synced.txt");
        DriveFixture::writeLocal(synced, "s");
        DriveFixture::stampLocal(synced, T);
        PathInfo info;
        QCOMPARE(onClientThread([&] { return AppMgr::requestPathInfo(drivePath, &info); }), 0);
        QCOMPARE(infoText(info), expected);
    }

    // While one connection's listing waits for the server, another connection
    // is served from the caches and answered first.
    void cachedAnswersPassAWaitingListing()
    {
        // Holding the listing endpoint keeps the first connection waiting on the server until
        // releaseHeld.
        const QString listingPath = "/api2/repos/" + kDocs + "/dir/";
        fx->server->addFault(FaultRule::hold(listingPath));
        // Each thread stores its finishing position here: 1 for the first to return, 2 for the
        // second.
        std::atomic<int> order{0};
        std::atomic<int> listingDone{0};
        std::atomic<int> infoDone{0};
        int code = -1;
        std::thread listing([&] {
            AppMgr::requestAllRepoFiles(kDocs, "/sub", &code);
            listingDone = ++order;
        });
        // Asked once the server has the listing's request, which it answers
        // only after the path information came.
        const bool held =
            QTest::qWaitFor([&] { return !fx->server->requestsTo(listingPath).isEmpty(); }, waits::kSucceedsMs);
        PathInfo info;
        std::thread pathInfo([&] {
            AppMgr::requestPathInfo(drive("/My Repositories/Docs"), &info);
            infoDone = ++order;
        });
        // All waits run before any QVERIFY, because QVERIFY returns on failure and a std::thread
        // destroyed unjoined calls std::terminate; qWaitFor also runs the event loop this thread's
        // server side needs.
        const bool infoCame = QTest::qWaitFor([&] { return infoDone != 0; }, waits::kSucceedsMs);
        // The held listing is released only after the path information has come, so it cannot
        // finish first.
        fx->server->releaseHeld();
        const bool listingCame = QTest::qWaitFor([&] { return listingDone != 0; }, waits::kSucceedsMs);
        listing.join();
        pathInfo.join();
        QVERIFY(held);
        QVERIFY(infoCame);
        QVERIFY(listingCame);
        QCOMPARE(infoDone.load(), 1);
        QCOMPARE(listingDone.load(), 2);
        QCOMPARE(code, 0);
        QCOMPARE(infoText(info), QString("1 0 0 1"));
    }
};

TOVRIN_TEST_MAIN(TestFolderBridge)
#include "tst_folderbridge.moc"
