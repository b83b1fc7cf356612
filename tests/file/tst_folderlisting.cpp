// Folder listings against the fake server: the listing cache, the failure
// cache, the nested wait and the merge with the local cache folder.

#include "api/requests/set-repo-password-request.h"
#include "common/apitestsupport.h"
#include "common/folderwait.h"
#include "common/drivefixture.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "platform/hidden-copies.h"
#include "file/drive-paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace drivefixture;

namespace {

const QString kLib = "aaaa1111-0000-4000-8000-000000000001";
// An id that begins with the whole of kLib: dropping kLib must not touch it.
const QString kLibLonger = kLib + "-2";
const QString kVault = "cccc3333-0000-4000-8000-000000000003";

QByteArray errorBody(const QString &message)
{
    return QJsonDocument(QJsonObject{{"error_msg", message}}).toJson(QJsonDocument::Compact);
}

// Drops a folder's listing once, right after the reply that stored it was
// handled, as a change reported at that moment does.
class DropOnArrival : public QObject
{
public:
    DropOnArrival(const QString &repoId, const QString &path) : m_repoId(repoId), m_path(path) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_dropped || event->type() != QEvent::MetaCall)
            return false;
        watched->event(event); // the queued reply, handled now
        FolderMgr *mgr = FolderMgr::instance();
        if (!mgr->dirId(m_repoId, m_path).isEmpty()) {
            mgr->invalidateListing(m_repoId, m_path);
            m_dropped = true;
        }
        return true;
    }

private:
    QString m_repoId;
    QString m_path;
    bool m_dropped = false;
};

} // namespace

class TestFolderListing : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<DriveFixture> fx;
    FolderMgr *mgr = FolderMgr::instance();

    QString dirPath(const QString &repoId) const { return "/api2/repos/" + repoId + "/dir/"; }

    void unlockVault()
    {
        auto *request = new SetRepoPasswordRequest(fx->account, kVault, "secret");
        QSignalSpy done(request, &SetRepoPasswordRequest::success);
        request->send();
        QVERIFY(done.wait(waits::kSucceedsMs));
        request->deleteLater();
    }

private slots:
    void init()
    {
        fx.reset(new DriveFixture);
        FakeModel &model = fx->server->model();
        model.addLibrary(library(kLib, "Docs"));
        model.addLibrary(library(kLibLonger, "Other"));
        FakeLibrary vault = library(kVault, "Vault");
        vault.encrypted = true;
        vault.password = "secret";
        model.addLibrary(vault);
        model.makeFolder(kLib, "/a");
        model.writeFile(kLib, "/a/one.txt", "1", 1600000000);
        model.writeFile(kLib, "/a/two.txt", "22", 1600000001);
        model.makeFolder(kLib, "/a/b");
        model.makeFolder(kVault, "/v");
        QVERIFY(fx->login(3));
    }

    void cleanup() { fx.reset(); }

    void listingIsServedFromTheCache()
    {
        qint32 code = -1;
        const std::vector<ListFilesInfo> first = folderwait::getFiles(mgr, kLib, "/a", code);
        QCOMPARE(code, 0);
        QCOMPARE(entryNames(first), (QStringList{"b", "one.txt", "two.txt"}));
        QCOMPARE(first.at(2).size, qint64(2));
        QCOMPARE(first.at(2).mtime, qint64(1600000001));
        QCOMPARE(fx->listingRequests(kLib), 1);
        const RecordedRequest request = fx->server->requestsTo(dirPath(kLib)).first();
        QCOMPARE(request.queryValue("p"), QString("/a"));
        QCOMPARE(request.queryValue("start"), QString("0"));
        QCOMPARE(request.queryValue("limit"), QString("1000"));
        QCOMPARE(request.queryValue("sort"), QString("0"));

        fx->clock += 1000000; // a library that is not encrypted never expires by age
        QCOMPARE(entryNames(folderwait::getFiles(mgr, kLib, "/a", code)), entryNames(first));
        QCOMPARE(fx->listingRequests(kLib), 1);
    }

    void rootIsCachedUnderTheCommitId()
    {
        qint32 code = -1;
        QCOMPARE(entryNames(folderwait::getFiles(mgr, kLib, "/", code)), QStringList{"a"});
        QCOMPARE(mgr->dirId(kLib, "/"), fx->server->model().library(kLib)->headCommit);
        QCOMPARE(mgr->dirId(kLib, ""), mgr->dirId(kLib, "/"));
    }

    // Servers derive folder ids from contents, so two libraries can give one
    // id; each still sees only its own entries.
    void librariesWithEqualFoldersKeepTheirOwnEntries()
    {
        fx->server->model().writeFile(kLib, "/same/x.txt", "x", 1600000000);
        fx->server->model().writeFile(kLibLonger, "/same/x.txt", "x", 1700000000);
        qint32 code = -1;
        folderwait::getFiles(mgr, kLib, "/same", code);
        folderwait::getFiles(mgr, kLibLonger, "/same", code);
        QCOMPARE(mgr->dirId(kLib, "/same"), mgr->dirId(kLibLonger, "/same"));

        std::vector<ListFilesInfo> mine = folderwait::getFiles(mgr, kLib, "/same", code);
        QCOMPARE(mine.size(), size_t(1));
        QCOMPARE(mine.at(0).repoId, kLib);
        QCOMPARE(mine.at(0).mtime, qint64(1600000000));
        QVERIFY(mgr->removeCachedEntry(kLib, "/same", "x.txt"));
        QVERIFY(folderwait::getFiles(mgr, kLib, "/same", code).empty());
        const std::vector<ListFilesInfo> theirs = folderwait::getFiles(mgr, kLibLonger, "/same", code);
        QCOMPARE(entryNames(theirs), QStringList{"x.txt"});
        QCOMPARE(theirs.at(0).repoId, kLibLonger);
        QCOMPARE(fx->listingRequests(kLib), 1);
        QCOMPARE(fx->listingRequests(kLibLonger), 1);
    }

    void onlyTheFirstThousandEntries()
    {
        for (int i = 0; i < 1005; ++i)
            fx->server->model().writeFile(kLib, QString("/big/f%1").arg(i, 4, 10, QChar('0')), "x");
        qint32 code = -1;
        QCOMPARE(folderwait::getFiles(mgr, kLib, "/big", code).size(), size_t(1000));
    }

    void encryptedListingExpiresAfterAMinute()
    {
        unlockVault();
        qint32 code = -1;
        QCOMPARE(entryNames(folderwait::getFiles(mgr, kVault, "/", code)), QStringList{"v"});
        fx->clock += 60;
        folderwait::getFiles(mgr, kVault, "/", code);
        QCOMPARE(fx->listingRequests(kVault), 1);
        fx->clock += 1;
        QCOMPARE(entryNames(folderwait::getFiles(mgr, kVault, "/", code)), QStringList{"v"});
        QCOMPARE(fx->listingRequests(kVault), 2);
    }

    void failuresAreRecorded_data()
    {
        QTest::addColumn<QString>("repoId");
        QTest::addColumn<int>("status"); // of a fault; 0: the server answers itself
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("lifetime");
        QTest::newRow("library password needed") << kVault << 0 << QByteArray() << 2 << 2;
        QTest::newRow("folder missing") << kLib << 404 << errorBody("Failed to get dir id by path") << 1 << 10;
        QTest::newRow("other not found") << kLib << 404 << errorBody("Folder not found.") << 100 << 10;
        QTest::newRow("server error") << kLib << 500 << QByteArray("oops") << 100 << 10;
    }

    // A failure answers the folder and everything beneath it at once while it
    // holds, and a new request is sent once it has expired.
    void failuresAreRecorded()
    {
        QFETCH(QString, repoId);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        QFETCH(int, lifetime);
        if (status)
            fx->server->addFault(FaultRule::answer(dirPath(repoId), status, body));
        qint32 got = -1;
        QVERIFY(folderwait::getFiles(mgr, repoId, "/v", got).empty());
        QCOMPARE(got, code);
        QCOMPARE(fx->listingRequests(repoId), 1);

        fx->clock += lifetime;
        got = -1;
        QVERIFY(folderwait::getFiles(mgr, repoId, "/v/deeper/still", got).empty());
        QCOMPARE(got, code);
        QString message;
        QVERIFY(mgr->tryqueryErrorFiles(repoId, "/v/x", message, got));
        QCOMPARE(message, ListingErrorCache::messageFor(code));
        QCOMPARE(fx->listingRequests(repoId), 1);

        fx->clock += 1;
        folderwait::getFiles(mgr, repoId, "/v", got);
        QCOMPARE(fx->listingRequests(repoId), 2);
    }

    void failureOfAFolderLeavesItsParentAlone()
    {
        fx->server->addFault(FaultRule::answer(dirPath(kLib), 500, "oops"));
        qint32 code = -1;
        folderwait::getFiles(mgr, kLib, "/a/b", code);
        QCOMPARE(code, 100);
        fx->server->clearFaults();
        QCOMPARE(entryNames(folderwait::getFiles(mgr, kLib, "/a", code)), (QStringList{"b", "one.txt", "two.txt"}));
        QCOMPARE(code, 0);
    }

    // Server entries first, then local-only folders, then local-only files,
    // each group by name; a local item under a server entry's name is not repeated.
    void mergedListingOrder()
    {
        fx->server->model().makeFolder(kLib, "/m/b");
        fx->server->model().writeFile(kLib, "/m/a", "server a", 1600000000);
        fx->server->model().writeFile(kLib, "/m/c", "server c", 1600000000);
        const QString local = fx->localPath(kLib, "/m/");
        DriveFixture::writeLocal(local + "z", "zz");
        QVERIFY(QDir().mkpath(local + "y"));
        DriveFixture::writeLocal(local + "x", "xxx");
        DriveFixture::writeLocal(local + "a", "local a");
        QVERIFY(QFile::link(local + "x", local + "w-link"));
        QVERIFY(QFile::link(local + "x", local + "c")); // a link is no local copy

        qint32 code = -1;
        const std::vector<ListFilesInfo> entries = folderwait::getAllRepoFiles(mgr, kLib, "/m", true, true, &code);
        QCOMPARE(code, 0);
        QCOMPARE(entryNames(entries), (QStringList{"b", "a", "c", "y", "x", "z"}));
        QCOMPARE(entries.at(0).status, 1);
        QCOMPARE(entries.at(2).status, 1);
        QCOMPARE(entries.at(3).objectType, QString("dir"));
        QCOMPARE(entries.at(3).status, 2);
        QCOMPARE(entries.at(4).objectType, QString("file"));
        QCOMPARE(entries.at(4).repoId, kLib);
        QCOMPARE(entries.at(4).size, qint64(3));
        QCOMPARE(entries.at(4).mtime, QFileInfo(local + "x").lastModified().toSecsSinceEpoch());
        QCOMPARE(entries.at(5).status, 2);
    }

    void missingFolderStillListsLocalItems()
    {
        fx->server->addFault(FaultRule::answer(dirPath(kLib), 404, errorBody("Failed to get dir id by path")));
        DriveFixture::writeLocal(fx->localPath(kLib, "/gone/new.txt"), "n");
        qint32 code = -1;
        const std::vector<ListFilesInfo> entries = folderwait::getAllRepoFiles(mgr, kLib, "/gone", true, true, &code);
        QCOMPARE(code, 1);
        QCOMPARE(entryNames(entries), QStringList{"new.txt"});
        QCOMPARE(entries.at(0).status, 2);
    }

    // A copy on its way to its name (a download's written beside it across
    // mounts, a local copy of a file or folder) is no item; a person's file
    // only named like one is, as is a copy an earlier build left, which bears
    // no mark of this program.
    void hiddenCopiesAreNotListed()
    {
        const QString folder = fx->localPath(kLib, "/gone");
        DriveFixture::writeLocal(folder + "/" + platform::hiddenCopyName("new.txt"), "copy under way");
        DriveFixture::writeLocal(folder + "/" + platform::hiddenCopyName("n"), "copy of a one-letter name");
        DriveFixture::writeLocal(folder + "/" + platform::hiddenCopyName("D") + "/x.txt", "a folder's copy");
        DriveFixture::writeLocal(folder + "/.notes.20240115.partial", "a person's");
        DriveFixture::writeLocal(folder + "/.new.txt.Ab3dE6gH.partial", "an earlier build's");
        DriveFixture::writeLocal(folder + "/new.txt.Ab3dE6gH.tovrin-download", "a person's too");
        fx->server->addFault(FaultRule::answer(dirPath(kLib), 404, errorBody("Failed to get dir id by path")));
        qint32 code = -1;
        const std::vector<ListFilesInfo> entries = folderwait::getAllRepoFiles(mgr, kLib, "/gone", true, true, &code);
        QCOMPARE(entryNames(entries), (QStringList{".new.txt.Ab3dE6gH.partial", ".notes.20240115.partial",
                                                   "new.txt.Ab3dE6gH.tovrin-download"}));
    }

    void noAccessListsNothing()
    {
        DriveFixture::writeLocal(fx->localPath(kVault, "/v/local.txt"), "l");
        qint32 code = -1;
        QVERIFY(folderwait::getAllRepoFiles(mgr, kVault, "/v", true, true, &code).empty());
        QCOMPARE(code, 2);
    }

    void withoutLocalFlagOnlyServerEntries()
    {
        DriveFixture::writeLocal(fx->localPath(kLib, "/a/local.txt"), "l");
        qint32 code = -1;
        const std::vector<ListFilesInfo> entries = folderwait::getAllRepoFiles(mgr, kLib, "/a", false, true, &code);
        QCOMPARE(entryNames(entries), (QStringList{"b", "one.txt", "two.txt"}));
        QCOMPARE(entries.at(1).status, 0);
    }

    void unusableEntryNamesAreLeftOut()
    {
        QJsonArray entries;
        for (const QString &name : {QString(".."), QString("."), QString("a/b"), QString("c\\d"), QString(""),
                                    QString("ok.txt")})
            entries.append(QJsonObject{{"name", name}, {"type", "file"}, {"id", "1"}, {"size", 1}, {"mtime", 1}});
        const QJsonObject reply{{"commit_id", "c1"}, {"dir_id", "d1"}, {"entries", entries}};
        fx->server->addFault(
            FaultRule::answer(dirPath(kLib), 200, QJsonDocument(reply).toJson(QJsonDocument::Compact)));
        qint32 code = -1;
        QCOMPARE(entryNames(folderwait::getAllRepoFiles(mgr, kLib, "/a", true, true, &code)), QStringList{"ok.txt"});
    }

    // Nothing outside the account's cache folder is listed, and no request
    // carries an id or path that could reach another endpoint.
    void refusedIdsAndPaths_data()
    {
        QTest::addColumn<QString>("repoId");
        QTest::addColumn<QString>("path");
        QTest::newRow("id climbing out") << ".." << "/8";
        QTest::newRow("id with separators") << kLib + "/../" + kLibLonger << "/";
        QTest::newRow("id with a query") << kLib + "?x=" << "/";
        QTest::newRow("empty id") << "" << "/";
        QTest::newRow("path climbing out") << kLib << "/../" + kLibLonger;
        QTest::newRow("path with backslashes climbing out") << kLib << "\\..\\" + kLibLonger;
        QTest::newRow("current component") << kLib << "/a/./b";
        QTest::newRow("nul") << kLib << QString("/a") + QChar(0);
    }

    void refusedIdsAndPaths()
    {
        QFETCH(QString, repoId);
        QFETCH(QString, path);
        DriveFixture::writeLocal(fx->localPath(kLibLonger, "/secret.txt"), "s");
        DriveFixture::writeLocal(configMsg::instance()->configDir() + "/file_data/8/mine.txt", "m");
        const int before = fx->server->requests().size();
        qint32 code = -1;
        QVERIFY(folderwait::getAllRepoFiles(mgr, repoId, path, true, true, &code).empty());
        QCOMPARE(code, 1);
        QTest::qWait(20);
        QCOMPARE(fx->server->requests().size(), before);
    }

    void waitGivesUpWithCodeZero()
    {
        FolderMgr::Timings timings = fx->timings();
        timings.polls = 3;
        mgr->setTimings(timings);
        fx->server->addFault(FaultRule::hold(dirPath(kLib)));
        qint32 code = -1;
        QVERIFY(folderwait::getFiles(mgr, kLib, "/a", code).empty());
        QCOMPARE(code, 0);
        // The late reply is still stored.
        TRY_COMPARE(fx->listingRequests(kLib), 1);
        fx->server->releaseHeld();
        TRY_VERIFY(!mgr->dirId(kLib, "/a").isEmpty());
        QCOMPARE(entryNames(folderwait::getFiles(mgr, kLib, "/a", code)), (QStringList{"b", "one.txt", "two.txt"}));
        QCOMPARE(fx->listingRequests(kLib), 1);
    }

    // A listing dropped right after it came (an upload of the folder
    // reported done at that moment) still answers those who waited for it;
    // the next look asks the server again.
    void listingDroppedAsItCameStillAnswersItsWaiters()
    {
        DropOnArrival dropper(kLib, "/a");
        mgr->installEventFilter(&dropper);
        qint32 code = -1;
        const QStringList listed = entryNames(folderwait::getFiles(mgr, kLib, "/a", code));
        mgr->removeEventFilter(&dropper);
        QCOMPARE(listed, (QStringList{"b", "one.txt", "two.txt"}));
        QCOMPARE(code, 0);
        QCOMPARE(fx->listingRequests(kLib), 1);
        QCOMPARE(entryNames(folderwait::getFiles(mgr, kLib, "/a", code)), listed);
        QCOMPARE(fx->listingRequests(kLib), 2);
    }

    // A change told while a listing of its folder is under way (a move or
    // an upload answered there): the server made that answer before the
    // change, so it is not kept, and the waiters get the folder as it is
    // now rather than a listing that would stand for it until the next change.
    void listingAskedBeforeAChangeIsNotKept_data()
    {
        QTest::addColumn<QString>("told"); // how the change is told
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("its folder dropped") << "folder" << QStringList{"b", "new.txt", "one.txt", "two.txt"};
        QTest::newRow("its library dropped") << "library" << QStringList{"b", "new.txt", "one.txt", "two.txt"};
        QTest::newRow("every library dropped") << "all" << QStringList{"b", "new.txt", "one.txt", "two.txt"};
        QTest::newRow("an entry removed") << "removed" << QStringList{"b", "two.txt"};
    }

    void listingAskedBeforeAChangeIsNotKept()
    {
        QFETCH(QString, told);
        QFETCH(QStringList, listed);
        // The answer is made at once and held: it shows the folder before the change.
        FaultRule held = FaultRule::holdAnswer(dirPath(kLib));
        held.times = 1;
        fx->server->addFault(held);
        QTimer change;
        connect(&change, &QTimer::timeout, mgr, [&] {
            if (fx->listingRequests(kLib) == 0)
                return;
            change.stop();
            if (told == "removed") {
                fx->server->model().withLibrary(kLib, [](FakeLibrary *library) { return library->remove("/a/one.txt"); });
                mgr->removeCachedEntry(kLib, "/a", "one.txt");
            } else {
                fx->server->model().writeFile(kLib, "/a/new.txt", "new");
                mgr->invalidateListing(told == "all" ? QString() : kLib, told == "folder" ? "/a" : QString());
            }
            fx->server->releaseHeld();
        });
        change.start(10);
        qint32 code = -1;
        QCOMPARE(entryNames(folderwait::getFiles(mgr, kLib, "/a", code)), listed);
        QCOMPARE(code, 0);
        QCOMPARE(fx->listingRequests(kLib), 2);
        // And so it stays.
        QCOMPARE(entryNames(folderwait::getFiles(mgr, kLib, "/a", code)), listed);
        QCOMPARE(fx->listingRequests(kLib), 2);
    }

    void logoutDuringTheWait()
    {
        apitest::LogCapture log;
        fx->server->addFault(FaultRule::hold(dirPath(kLib)));
        // Logged out once the server has the request; it answers after.
        QTimer logout;
        connect(&logout, &QTimer::timeout, mgr, [&] {
            if (fx->listingRequests(kLib) == 0)
                return;
            logout.stop();
            mgr->setAccount(Account());
        });
        logout.start(10);
        qint32 code = -1;
        QVERIFY(folderwait::getFiles(mgr, kLib, "/a", code).empty());
        QCOMPARE(code, 0);
        // The reply to the earlier account never reaches the caches.
        fx->server->releaseHeld();
        QVERIFY(apitest::LogCapture::waitForAnswers(QUrl(fx->server->url().toString() + dirPath(kLib)), 1));
        QVERIFY(mgr->dirId(kLib, "/a").isEmpty());
    }

    // A second listing that starts while the first one waits shares its
    // request, and both come back with the folder.
    void twoWaitsForOneFolderShareItsRequest()
    {
        fx->server->addFault(FaultRule::hold(dirPath(kLib)));
        QStringList inner;
        // The second starts once the server has the first one's request; the
        // server answers after.
        QTimer second;
        connect(&second, &QTimer::timeout, mgr, [&] {
            if (fx->listingRequests(kLib) == 0)
                return;
            second.stop();
            mgr->getFiles(kLib, "/a", QDeadlineTimer::Forever,
                          [&](const FolderMgr::Listing &listing) { inner = entryNames(listing.entries); });
            fx->server->releaseHeld();
        });
        second.start(10);
        qint32 code = -1;
        const QStringList outer = entryNames(folderwait::getFiles(mgr, kLib, "/a", code));
        TRY_VERIFY(!inner.isEmpty());
        QCOMPARE(outer, (QStringList{"b", "one.txt", "two.txt"}));
        QCOMPARE(inner, outer);
        QCOMPARE(fx->listingRequests(kLib), 1);
    }

    void invalidateListing_data()
    {
        QTest::addColumn<QString>("repoId");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("kept"); // of lib:/, lib:/a, lib:/a/b, longer:/a
        QTest::newRow("every library") << "" << "" << QStringList{};
        QTest::newRow("one library") << kLib << "" << QStringList{"longer:/a"};
        QTest::newRow("one folder") << kLib << "/a" << QStringList{"lib:/", "lib:/a/b", "longer:/a"};
        QTest::newRow("root by empty name") << kLib << "/" << QStringList{"lib:/a", "lib:/a/b", "longer:/a"};
    }

    void invalidateListing()
    {
        QFETCH(QString, repoId);
        QFETCH(QString, path);
        QFETCH(QStringList, kept);
        const QList<QPair<QString, QString>> keys{{"lib:/", "/"}, {"lib:/a", "/a"}, {"lib:/a/b", "/a/b"},
                                                  {"longer:/a", "/a"}};
        for (const auto &key : keys)
            mgr->setDirId(key.first.startsWith("lib") ? kLib : kLibLonger, key.second, "id-" + key.first);
        mgr->invalidateListing(repoId, path);
        QStringList left;
        for (const auto &key : keys) {
            if (!mgr->dirId(key.first.startsWith("lib") ? kLib : kLibLonger, key.second).isEmpty())
                left << key.first;
        }
        QCOMPARE(left, kept);
    }

    // Recorded failures survive account changes; the purge runs only while logged out.
    void failuresAcrossAccountChanges()
    {
        const QString key = DrivePaths::pathKey(kLib, "/p");
        const qint64 recorded = fx->clock;
        mgr->storeListingError(key, recorded, "The request failed", 100);
        mgr->setAccount(fx->account);
        QString message;
        qint32 code = -1;
        QVERIFY(mgr->tryqueryErrorFiles(kLib, "/p", message, code));

        // Purged entries are gone even for a lookup at the time they were made.
        fx->clock = recorded + 11;
        mgr->purgeTick();
        fx->clock = recorded;
        QVERIFY(mgr->tryqueryErrorFiles(kLib, "/p", message, code));
        mgr->setAccount(Account());
        fx->clock = recorded + 11;
        mgr->purgeTick();
        fx->clock = recorded;
        QVERIFY(!mgr->tryqueryErrorFiles(kLib, "/p", message, code));
    }
};

TOVRIN_TEST_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"
