// The library tree from the fake server: drive paths, shown names, the
// periodic refresh and account changes.

#include "common/apitestsupport.h"
#include "common/drivefixture.h"
#include "common/folderwait.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "platform/hidden-copies.h"

using namespace drivefixture;

namespace {

// The first eight characters of an id matter: the second library named "Docs" is shown with them
// in brackets, as "Docs[bbbbbbbb]".
const QString kDocs = "aaaaaaaa-1111-4000-8000-000000000001";
const QString kGroupDocs = "bbbbbbbb-2222-4000-8000-000000000002";
const QString kDept = "cccccccc-3333-4000-8000-000000000003";

} // namespace

// Tests the library tree that FolderMgr builds from the fake server, with a fresh fixture and
// login for each test.
class TestFolderMgr : public QObject
{
    Q_OBJECT
private:
    // Created in init and destroyed in cleanup, so every test starts from the same three
    // libraries.
    std::unique_ptr<DriveFixture> fx;
    // One manager serves all tests, so each test sees only what its own init and login put into
    // it.
    FolderMgr *mgr = FolderMgr::instance();

    // Expected local paths are this root followed by the library id and the path inside it, e.g.
    // cacheRoot() + kDocs + "/a/b.txt".
    QString cacheRoot() const
    {
        return configMsg::instance()->configDir() + "/file_data/7/";
    }

    // LogCapture counts answers per full URL, so paths are made absolute on the fake server's
    // address.
    QUrl at(const QString &path) const { return QUrl(fx->server->url().toString() + path); }

    // Refreshes the tree and waits until the client has read the new head of
    // every library (a LogCapture must live).
    bool refreshAndReadHeads()
    {
        // Counting answers before the tick means a wait for one more answer is met only by the
        // answer this refresh caused, not by an earlier one.
        QMap<QString, int> read;
        for (const QString &id : {kDocs, kGroupDocs, kDept})
            read[id] = apitest::LogCapture::answersFrom(at("/api2/repos/" + id + "/commit/"));
        mgr->refreshTick();
        for (const QString &id : read.keys()) {
            // Gives up at the first library whose head answer never comes, so the caller's QVERIFY
            // fails.
            if (!apitest::LogCapture::waitForAnswers(at("/api2/repos/" + id + "/commit/"), read[id] + 1))
                return false;
        }
        return true;
    }

private slots:
    void init()
    {
        fx.reset(new DriveFixture);
        // Two libraries share the name "Docs" in different type folders, which gives the second
        // one its bracketed shown name.
        fx->server->model().addLibrary(library(kDocs, "Docs", 0));
        fx->server->model().addLibrary(library(kGroupDocs, "Docs", 2));
        fx->server->model().addLibrary(library(kDept, "Plans", 5));
        QVERIFY(fx->login(3));
    }

    // Dropping the fixture here lets the next init start from a fresh server and login.
    void cleanup() { fx.reset(); }

    // A wait for the manager that ends without its answer fails the test
    // that waited, rather than handing it a default value to judge.
    void unansweredWaitFails()
    {
        // Continue with an expected failure means the test passes only if the wait itself reports
        // a failure. The callback never answers, so the wait can only end at its timeout.
        QEXPECT_FAIL("", "nothing answers this call", Continue);
        folderwait::waitFor<int>([](auto) {}, 50);
    }

    // Results: 0 maps into a library, -1 is a type folder or a path too deep, -2 is an unknown
    // library or type folder (the in-library path is still filled), and -3 is a rejected path.
    void mapDrivePath_data()
    {
        QTest::addColumn<QString>("drivePath");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("repoId");
        QTest::addColumn<QString>("repoPath");
        QString backslashed = drive("/My Repositories/Docs/a/b.txt");
        // The same path with every "/" turned into "\" must map exactly like the slashed one.
        backslashed.replace('/', '\\');
        QTest::newRow("file") << drive("/My Repositories/Docs/a/b.txt") << 0 << kDocs << "/a/b.txt";
        QTest::newRow("backslashes") << backslashed << 0 << kDocs << "/a/b.txt";
        QTest::newRow("library root") << drive("/My Repositories/Docs") << 0 << kDocs << "/";
        // A trailing separator is dropped, and only the library root keeps "/".
        QTest::newRow("trailing separator") << drive("/My Repositories/Docs/a/") << 0 << kDocs << "/a";
        QTest::newRow("second Docs") << drive("/Group Repositories/Docs[bbbbbbbb]/x") << 0 << kGroupDocs << "/x";
        QTest::newRow("department 5") << drive("/Department Repositories/Plans/p") << 0 << kDept << "/p";
        QTest::newRow("type folder") << drive("/My Repositories") << -1 << "" << "";
        // A known library name under the wrong type folder is not found, yet the path inside it is
        // still returned.
        QTest::newRow("wrong type folder") << drive("/Private Share/Docs/a") << -2 << "" << "/a";
        QTest::newRow("unknown library") << drive("/My Repositories/Nope/a") << -2 << "" << "/a";
        QTest::newRow("parent component") << drive("/My Repositories/Docs/../../x") << -3 << "" << "";
        QTest::newRow("parent by backslash") << drive("/My Repositories/Docs/a\\..\\..\\x") << -3 << "" << "";
        QTest::newRow("current component") << drive("/My Repositories/Docs/./x") << -3 << "" << "";
        QTest::newRow("nul") << drive("/My Repositories/Docs/a") + QChar(0) + "b" << -3 << "" << "";
        // A copy under way, or one a kill left, is no item.
        const QString hidden = "/a/" + platform::hiddenCopyName("b.txt");
        QTest::newRow("hidden copy") << drive("/My Repositories/Docs" + hidden) << -3 << "" << "";
        QTest::newRow("inside a hidden copy") << drive("/My Repositories/Docs" + hidden + "/c") << -3 << "" << "";
        // A name that only looks like a hidden copy, not made by hiddenCopyName, is an ordinary
        // item.
        QTest::newRow("named nearly like one") << drive("/My Repositories/Docs/.b.txt.Ab3dE6g.tovrin-download") << 0
                                               << kDocs << "/.b.txt.Ab3dE6g.tovrin-download";
        // A path inside the library counts its UTF-8 bytes against the file system's 4096.
        const QString docs = drive("/My Repositories/Docs");
        // "/" plus 4095 letters is exactly 4096 UTF-8 bytes, the most allowed; one more "a" in "a
        // byte beyond" makes 4097 and gives -3.
        const QString longest = "/" + QString(4095, 'a');
        QString faces = "/";
        // 1023 faces at 4 bytes each plus "/" make 4093 bytes. fromUcs4 is needed because the face
        // lies outside the 16-bit range and takes two UTF-16 units.
        for (int i = 0; i < 1023; ++i)
            faces += QString::fromUcs4(U"\U0001F600", 1);
        QTest::newRow("longest path") << docs + longest << 0 << kDocs << longest;
        QTest::newRow("four-byte letters within") << docs + faces << 0 << kDocs << faces;
        QTest::newRow("a byte beyond") << docs + longest + "a" << -3 << "" << "";
        // 2048 two-byte letters plus "/" make 4097 bytes, one past the limit.
        QTest::newRow("two-byte letters beyond") << docs + "/" + QString(2048, QChar(0xE9)) << -3 << "" << "";
        // Two million characters, far beyond 4096 bytes, yet this row expects -1, not the length's
        // -3.
        QTest::newRow("a million folders deep") << docs + QStringLiteral("/a").repeated(1000000) << -1 << "" << "";
    }

    void mapDrivePath()
    {
        QFETCH(QString, drivePath);
        QFETCH(int, result);
        QFETCH(QString, repoId);
        QFETCH(QString, repoPath);
        QString id, path, local;
        QCOMPARE(mgr->mapDrivePath(drivePath, id, path, local), result);
        QCOMPARE(id, repoId);
        QCOMPARE(path, repoPath);
        // A local path is expected only on success; every failing result leaves it empty.
        QCOMPARE(local, result == 0 ? cacheRoot() + repoId + repoPath : QString());
    }

    void drivePathKey_data()
    {
        QTest::addColumn<QString>("drivePath");
        QTest::addColumn<QString>("key");
        // The drive and type folders give a bare "/". A library gives its id plus the inner path,
        // and an unknown library gives only the inner path.
        QTest::newRow("drive") << drive("") << "/";
        QTest::newRow("type folder") << drive("/My Repositories") << "/";
        QTest::newRow("library root") << drive("/My Repositories/Docs") << kDocs + "/";
        QTest::newRow("folder with backslashes") << drive("/My Repositories\\Docs\\a\\b") << kDocs + "/a/b";
        QTest::newRow("unknown library") << drive("/My Repositories/Nope/a") << "/a";
    }

    void drivePathKey()
    {
        QFETCH(QString, drivePath);
        QFETCH(QString, key);
        QCOMPARE(mgr->drivePathKey(drivePath), key);
    }

    void localCachePathStaysInTheAccountFolder_data()
    {
        QTest::addColumn<QString>("repoId");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("local");
        QTest::newRow("root") << kDocs << "/" << cacheRoot() + kDocs + "/";
        QTest::newRow("file") << kDocs << "/a/b.txt" << cacheRoot() + kDocs + "/a/b.txt";
        // Any id or path that would lead out of the account folder, and an empty id, give an empty
        // result rather than a path.
        QTest::newRow("id climbing out") << ".." << "/x" << "";
        QTest::newRow("id with separator") << "a/../../8" << "/x" << "";
        QTest::newRow("empty id") << "" << "/x" << "";
        QTest::newRow("path climbing out") << kDocs << "/../../8/x" << "";
    }

    void localCachePathStaysInTheAccountFolder()
    {
        QFETCH(QString, repoId);
        QFETCH(QString, path);
        QFETCH(QString, local);
        QCOMPARE(mgr->localCachePath(repoId, path), local);
    }

    void shownNamesAndTypes()
    {
        QCOMPARE(mgr->repoById(kDocs).name, QString("Docs"));
        QCOMPARE(mgr->repoById(kGroupDocs).name, QString("Docs[bbbbbbbb]"));
        QCOMPARE(mgr->getAllRepo(0).keys(), QStringList{kDocs});
        QCOMPARE(mgr->getAllRepo(3).keys(), QStringList{kDept});
        QVERIFY(mgr->getAllRepo(4).isEmpty());
        // -1 asks for libraries of every type.
        QCOMPARE(mgr->getAllRepo(-1).value(kDept).status, 1);
        // An unknown id gives a default entry whose id is empty.
        QVERIFY(mgr->repoById("unknown").id.isEmpty());
    }

    void refreshReloadsTheLibraryList()
    {
        fx->server->model().removeLibrary(kDocs);
        fx->server->model().addLibrary(library("dddddddd-4444-4000-8000-000000000004", "Fresh", 1));
        mgr->refreshTick();
        // TRY_VERIFY polls, as the list answer arrives after refreshTick returns.
        TRY_VERIFY(mgr->getAllRepo(1).size() == 1);
        QVERIFY(!mgr->getAllRepo(-1).contains(kDocs));
        // The second Docs keeps its brackets although the first one is gone.
        QCOMPARE(mgr->repoById(kGroupDocs).name, QString("Docs[bbbbbbbb]"));
    }

    void failedListKeepsTheTree()
    {
        apitest::LogCapture log;
        // The refresh's list request gets a 500 answer.
        fx->server->addFault(FaultRule::answer("/api2/repos/", 500, "{}"));
        mgr->refreshTick();
        // Waiting for that answer first keeps the check from passing before the fault was ever
        // served.
        QVERIFY(apitest::LogCapture::waitForAnswers(at("/api2/repos/"), 1));
        QCOMPARE(mgr->getAllRepo(-1).size(), 3);
    }

    // A changed head commit drops the library's listings; the others stay.
    void changedHeadDropsListings()
    {
        // Folders are made before the first head read, so the heads read include them.
        fx->server->model().makeFolder(kDocs, "/a");
        fx->server->model().makeFolder(kDept, "/p");
        apitest::LogCapture log;
        QVERIFY(refreshAndReadHeads());
        qint32 code = -1;
        // Listing both folders puts them in the manager's cache, which dirId then reads.
        folderwait::getFiles(mgr, kDocs, "/a", code);
        folderwait::getFiles(mgr, kDept, "/p", code);
        QVERIFY(!mgr->dirId(kDocs, "/a").isEmpty());

        QVERIFY(refreshAndReadHeads()); // heads unchanged
        QVERIFY(!mgr->dirId(kDocs, "/a").isEmpty());

        // Writing a file moves only kDocs's head, so only its listing should go.
        fx->server->model().writeFile(kDocs, "/a/new.txt", "x");
        QVERIFY(refreshAndReadHeads());
        QVERIFY(mgr->dirId(kDocs, "/a").isEmpty());
        QVERIFY(!mgr->dirId(kDept, "/p").isEmpty());
        const int before = fx->listingRequests(kDocs);
        const std::vector<ListFilesInfo> entries = folderwait::getFiles(mgr, kDocs, "/a", code);
        // Exactly one new listing request shows the dropped listing was fetched again, not served
        // from the cache.
        QCOMPARE(fx->listingRequests(kDocs), before + 1);
        QCOMPARE(entries.size(), size_t(1));
    }

    void loggingOutEmptiesTheTree()
    {
        // An empty Account stands for logging out.
        mgr->setAccount(Account());
        QVERIFY(mgr->getAllRepo(-1).isEmpty());
        QString id, path, local;
        QCOMPARE(mgr->mapDrivePath(drive("/My Repositories/Docs/a"), id, path, local), -2);
        const int lists = fx->server->requestsTo("/api2/repos/").size();
        // The refresh calls must log this message and send no list request.
        QTest::ignoreMessage(QtDebugMsg, "Please login");
        mgr->refreshTick();
        mgr->refreshRepoData();
        // The pause gives any wrongly sent request time to reach the server before the count is
        // compared.
        QTest::qWait(50);
        QCOMPARE(fx->server->requestsTo("/api2/repos/").size(), lists);
    }

    // A list that answers after the account changed never reaches the new account.
    void lateListOfAnEarlierAccountIsDropped()
    {
        apitest::LogCapture log;
        const int lists = fx->server->requestsTo("/api2/repos/").size();
        // The list request is held unanswered until releaseHeld.
        fx->server->addFault(FaultRule::hold("/api2/repos/"));
        mgr->refreshTick();
        // Logging out only after the request reached the server makes the answer surely belong to
        // the earlier account.
        TRY_COMPARE(fx->server->requestsTo("/api2/repos/").size(), lists + 1);
        mgr->setAccount(Account());
        fx->server->releaseHeld();
        // Waiting for the answer itself ensures the manager had a chance to apply it before the
        // tree is checked.
        QVERIFY(apitest::LogCapture::waitForAnswers(at("/api2/repos/"), 1));
        QVERIFY(mgr->getAllRepo(-1).isEmpty());
    }
};

TOVRIN_TEST_MAIN(TestFolderMgr)
#include "tst_foldermgr.moc"
