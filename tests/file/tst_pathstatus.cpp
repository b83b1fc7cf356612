// The status of drive items: the rules alone, and through the folder manager
// with the fake server and real local copies.

#include "common/drivefixture.h"
#include "common/folderwait.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "file/download-task.h"
#include "file/file-mgr.h"
#include "file/path-status.h"
#include "platform/filetimes.h"

using namespace drivefixture;

namespace {

// The fake server's library id; init names the library Docs, so its drive paths begin /My
// Repositories/Docs.
const QString kLib = "aaaa1111-0000-4000-8000-000000000001";
// A base time in seconds; rows offset server and local times from it.
const qint64 T = 1600000000;

// Puts the four fields in one string so a row checks them in one compare and a mismatch shows all
// four; the bools print as 1 or 0.
QString infoText(const PathInfo &info)
{
    return QString("dir %1 remote %2 local %3 status %4")
        .arg(info.is_dir)
        .arg(info.remote_changed)
        .arg(info.local_changed)
        .arg(info.status);
}

// Which kind of local copy a row sets up; rows carry it as an int.
enum Local { NoLocal, LocalFile, LocalFolder };

} // namespace

class TestPathStatus : public QObject
{
    Q_OBJECT
private:
    // init builds a new fixture before each slot, the rule rows included, and cleanup drops it
    // afterwards.
    std::unique_ptr<DriveFixture> fx;
    // The FolderMgr singleton, read once and kept across every slot.
    FolderMgr *mgr = FolderMgr::instance();

private slots:
    // PathStatusRules::apply on facts alone, with no server or disk involved.
    void rules_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("remoteDir");
        QTest::addColumn<qint64>("remoteMtime");
        QTest::addColumn<int>("local");
        QTest::addColumn<bool>("unchanged"); // the local copy is the file stamped
        QTest::addColumn<qint64>("stamped"); // the server's time it was stamped with
        QTest::addColumn<QString>("expected");
        // No file on either side reads as a folder with status 1, whether the server has a folder,
        // the cache has one, or neither does.
        QTest::newRow("found nowhere") << false << false << T << int(NoLocal) << false << T
                                       << "dir 1 remote 0 local 0 status 1";
        QTest::newRow("server folder") << true << true << T << int(NoLocal) << false << T
                                       << "dir 1 remote 0 local 0 status 1";
        QTest::newRow("local folder") << false << false << T << int(LocalFolder) << false << T
                                      << "dir 1 remote 0 local 0 status 1";
        QTest::newRow("server file only") << true << false << T << int(NoLocal) << false << T
                                          << "dir 0 remote 1 local 0 status 1";
        QTest::newRow("local file only") << false << false << T << int(LocalFile) << true << T
                                         << "dir 0 remote 0 local 1 status 2";
        QTest::newRow("synced") << true << false << T << int(LocalFile) << true << T
                                << "dir 0 remote 0 local 0 status 6";
        QTest::newRow("saved locally") << true << false << T << int(LocalFile) << false << T
                                       << "dir 0 remote 0 local 1 status 3";
        // A newer server time with an unchanged copy keeps status 6, as when synced; only
        // remote_changed tells the two apart.
        QTest::newRow("newer on the server") << true << false << T + 5 << int(LocalFile) << true << T
                                             << "dir 0 remote 1 local 0 status 6";
        QTest::newRow("changed on both sides") << true << false << T + 5 << int(LocalFile) << false << T
                                               << "dir 0 remote 1 local 1 status 7";
    }

    void rules()
    {
        QFETCH(bool, remote);
        QFETCH(bool, remoteDir);
        QFETCH(qint64, remoteMtime);
        QFETCH(int, local);
        QFETCH(bool, unchanged);
        QFETCH(qint64, stamped);
        QFETCH(QString, expected);
        PathFacts facts;
        facts.remoteExists = remote;
        facts.remoteIsDir = remoteDir;
        facts.remoteMtime = remoteMtime;
        facts.localExists = local != NoLocal;
        facts.localIsDir = local == LocalFolder;
        facts.localUnchanged = unchanged;
        // A remoteMtime above stampedMtime sets remote_changed, as the T + 5 rows show.
        facts.stampedMtime = stamped;
        PathInfo info;
        PathStatusRules::apply(facts, info);
        QCOMPARE(infoText(info), expected);
    }

    void init()
    {
        fx.reset(new DriveFixture);
        fx->server->model().addLibrary(library(kLib, "Docs"));
        QVERIFY(fx->login(1));
    }

    // Clears the FileMgr account, which transfersShowInTheStatus sets, before the fixture goes.
    void cleanup()
    {
        FileMgr::instance()->setAccount(Account());
        fx.reset();
    }

    // A downloaded copy is stamped with the server's time T and recorded as
    // the file stamped; what changed since decides the status.
    void itemsWithTheServer_data()
    {
        QTest::addColumn<qint64>("serverMtime"); // 0: no server file, -1: a server folder
        QTest::addColumn<int>("local");
        QTest::addColumn<qint64>("localWrite"); // the copy's write time after the stamp
        QTest::addColumn<QString>("expected");
        QTest::newRow("downloaded a moment ago") << T << int(LocalFile) << T << "dir 0 remote 0 local 0 status 6";
        QTest::newRow("saved locally") << T << int(LocalFile) << T + 60 << "dir 0 remote 0 local 1 status 3";
        QTest::newRow("newer on the server") << T + 60 << int(LocalFile) << T << "dir 0 remote 1 local 0 status 6";
        QTest::newRow("changed on both sides") << T + 60 << int(LocalFile) << T + 30 << "dir 0 remote 1 local 1 status 7";
        QTest::newRow("only on the server") << T << int(NoLocal) << T << "dir 0 remote 1 local 0 status 1";
        QTest::newRow("only in the cache") << qint64(0) << int(LocalFile) << T << "dir 0 remote 0 local 1 status 2";
        // A missing item reads as a folder, just like a server folder; only remote_exists tells
        // them apart.
        QTest::newRow("server folder") << qint64(-1) << int(NoLocal) << T << "dir 1 remote 0 local 0 status 1";
        QTest::newRow("nowhere") << qint64(0) << int(NoLocal) << T << "dir 1 remote 0 local 0 status 1";
    }

    void itemsWithTheServer()
    {
        QFETCH(qint64, serverMtime);
        QFETCH(int, local);
        QFETCH(qint64, localWrite);
        QFETCH(QString, expected);
        // With no server item, /d is still made so the parent lists and only the item itself is
        // missing.
        if (serverMtime > 0)
            fx->server->model().writeFile(kLib, "/d/item", "data", serverMtime);
        else if (serverMtime < 0)
            fx->server->model().makeFolder(kLib, "/d/item");
        else
            fx->server->model().makeFolder(kLib, "/d");
        const QString localPath = fx->localPath(kLib, "/d/item");
        if (local == LocalFile) {
            DriveFixture::writeLocal(localPath, "data");
            // stampLocal records the copy as the file stamped with T; setFileTimes then moves its
            // write time to localWrite, so T + 60 reads as saved locally.
            DriveFixture::stampLocal(localPath, T);
            QVERIFY(setFileTimes(localPath, T, T, localWrite));
        }
        PathInfo info;
        // false asks for the whole status, not existence alone as in
        // existenceOnlyLeavesTheRestAlone; every row expects 0 back.
        QCOMPARE(folderwait::getPathInfo(mgr, drive("/My Repositories/Docs/d/item"), info, false), 0);
        QCOMPARE(infoText(info), expected);
        QCOMPARE(info.local_exists, local != NoLocal);
        // A server folder counts as existing too, since its serverMtime of -1 is not 0.
        QCOMPARE(info.remote_exists, serverMtime != 0);
    }

    void drivesOwnFoldersNeedNoLookup_data()
    {
        QTest::addColumn<QString>("drivePath");
        QTest::newRow("drive") << drive("");
        QTest::newRow("type folder") << drive("/My Repositories");
        QTest::newRow("library root") << drive("/My Repositories/Docs");
        // Every '/' becomes '\', the drive prefix's too, and the string is still answered as a
        // folder with no request sent.
        QString backslashed = drive("/My Repositories/Docs/a/b.txt");
        backslashed.replace('/', '\\');
        QTest::newRow("backslashes are no separators here") << backslashed;
        QTest::newRow("unknown library") << drive("/My Repositories/Nope/a.txt");
        QTest::newRow("refused path") << drive("/My Repositories/Docs/../../x");
    }

    void drivesOwnFoldersNeedNoLookup()
    {
        QFETCH(QString, drivePath);
        // Counting the fake server's requests before and after shows the answer came without one.
        const int before = fx->server->requests().size();
        PathInfo info;
        QCOMPARE(folderwait::getPathInfo(mgr, drivePath, info, false), 0);
        QCOMPARE(infoText(info), QString("dir 1 remote 0 local 0 status 1"));
        QVERIFY(!info.local_exists);
        QVERIFY(!info.remote_exists);
        QCOMPARE(fx->server->requests().size(), before);
    }

    void existenceOnlyLeavesTheRestAlone()
    {
        fx->server->model().writeFile(kLib, "/e.txt", "e", T);
        PathInfo info;
        // With true, only the two existence flags are filled; the status and both changed flags
        // stay 0.
        QCOMPARE(folderwait::getPathInfo(mgr, drive("/My Repositories/Docs/e.txt"), info, true), 0);
        QVERIFY(info.remote_exists);
        QVERIFY(!info.local_exists);
        QCOMPARE(infoText(info), QString("dir 0 remote 0 local 0 status 0"));
    }

    void failedParentListingCountsAsNotFound()
    {
        fx->server->model().writeFile(kLib, "/f/x.txt", "x", T);
        // The library's folder listing answers 500, so the server file counts as missing and the
        // copy reads as only in the cache.
        fx->server->addFault(FaultRule::answer("/api2/repos/" + kLib + "/dir/", 500, "oops"));
        const QString localPath = fx->localPath(kLib, "/f/x.txt");
        DriveFixture::writeLocal(localPath, "x");
        QVERIFY(setFileTimes(localPath, T, T, T));
        PathInfo info;
        folderwait::getPathInfo(mgr, drive("/My Repositories/Docs/f/x.txt"), info, false);
        QCOMPARE(infoText(info), QString("dir 0 remote 0 local 1 status 2"));
    }

    // A link in the cache is never followed, so it reads as missing.
    void linkedCopyCountsAsMissing()
    {
        fx->server->model().writeFile(kLib, "/l.txt", "l", T);
        QTemporaryDir outside;
        const QString target = outside.filePath("target.txt");
        DriveFixture::writeLocal(target, "outside");
        QVERIFY(setFileTimes(target, T, T, T));
        const QString localPath = fx->localPath(kLib, "/l.txt");
        QVERIFY(QDir().mkpath(QFileInfo(localPath).path()));
        // The cache path becomes a link to a file outside the cache, with the same times as the
        // server file.
        QVERIFY(QFile::link(target, localPath));
        PathInfo info;
        folderwait::getPathInfo(mgr, drive("/My Repositories/Docs/l.txt"), info, false);
        QVERIFY(!info.local_exists);
        QCOMPARE(infoText(info), QString("dir 0 remote 1 local 0 status 1"));
    }

    // A transfer under way shows as 4 (download) or 5 (upload); a failed one does not count.
    void transfersShowInTheStatus()
    {
        FileMgr *transfers = FileMgr::instance();
        // Tasks are added under the fixture's account; cleanup clears it again.
        transfers->setAccount(fx->account);
        fx->server->model().writeFile(kLib, "/t/remote.txt", "r", T);
        const QString remoteLocal = fx->localPath(kLib, "/t/remote.txt");
        const QString newLocal = fx->localPath(kLib, "/t/new.txt");
        const QString folderLocal = fx->localPath(kLib, "/t/newdir");
        DriveFixture::writeLocal(newLocal, "n");
        QVERIFY(QDir().mkpath(folderLocal));
        const auto status = [&](const QString &path) {
            PathInfo info;
            folderwait::getPathInfo(mgr, drive("/My Repositories/Docs" + path), info, false);
            return infoText(info);
        };

        // The download is only queued here and runs after scheduleDownloads below, yet the status
        // already shows 4.
        transfers->addDownloadTask(kLib, "/t/remote.txt", remoteLocal, 0);
        QCOMPARE(status("/t/remote.txt"), QString("dir 0 remote 1 local 0 status 4"));
        transfers->addUploadTask(kLib, "/t/new.txt", newLocal, 0);
        QCOMPARE(status("/t/new.txt"), QString("dir 0 remote 0 local 1 status 5"));

        // In a listing, local-only folders count uploads too.
        transfers->addUploadTask(kLib, "/t/newdir", folderLocal, 0);
        qint32 code = 0;
        QMap<QString, int> listed;
        // A name missing from the listing reads as 0 through listed.value.
        for (const ListFilesInfo &entry : folderwait::getAllRepoFiles(mgr, kLib, "/t", true, true, &code))
            listed.insert(entry.name, entry.status);
        QCOMPARE(listed.value("newdir"), int(STATUS_UPLOADING));
        QCOMPARE(listed.value("new.txt"), int(STATUS_UPLOADING));
        QCOMPARE(listed.value("remote.txt"), int(STATUS_DOWNLOADING));

        // A failed download: the file reads as before, and no upload is asked.
        fx->server->addFault(FaultRule::answer("/api2/repos/" + kLib + "/file/detail/", 500, "trouble"));
        // With file/detail answering 500, the queued download runs and fails; TRY_VERIFY polls
        // until its state is DOWNLOAD_FAILED.
        transfers->scheduleDownloads();
        DownLoadTask copy;
        TRY_VERIFY(transfers->getDownloadTask(kLib, "/t/remote.txt", copy) && copy.m_task_state == DOWNLOAD_FAILED);
        // With this upload queued the status stays 1, so it shows neither 4 nor 5.
        transfers->addUploadTask(kLib, "/t/remote.txt", remoteLocal, 0);
        QCOMPARE(status("/t/remote.txt"), QString("dir 0 remote 1 local 0 status 1"));
    }
};

TOVRIN_TEST_MAIN(TestPathStatus)
#include "tst_pathstatus.moc"
