// The built program over the bridge: whether a local copy reads as the
// server's version after downloads, uploads, editors' saves and the client's
// own changes, on caches with and without user attributes, and where the
// cache root lies.

#include "common/driveprocessfixture.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "common/whole-second-fs.h"

#include <QScopeGuard>

#include <sys/stat.h>

using namespace driveprocessfixture;

class TestDriveStamps : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    // Seconds a server clock runs ahead that leave a stamp's second near
    // enough for a save to meet it (the program allows for a minute), and
    // still to come while the test's steps after it run: taken once the
    // program serves, that is as long as any of them may wait.
    static constexpr qint64 kNear = 58;

    // Written from the start without a new file, as a save in place half a
    // second into the given one.
    static void writeInPlace(const QString &path, const QByteArray &edit, qint64 second)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(edit), qint64(edit.size()));
        file.close();
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(second), 500000000}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    // The cache on a whole-second file system mounted at mounted; false
    // where none could be mounted: a failure under CI, else a skip.
    static bool useWholeSecondCache(const QString &mounted)
    {
        const QString failure = testenv::mountWholeSecondFileSystem(mounted);
        if (!failure.isEmpty()) {
            if (testenv::runsInCi())
                QTest::qFail(qPrintable(failure), __FILE__, __LINE__);
            else
                QTest::qSkip(qPrintable(failure), __FILE__, __LINE__);
            return false;
        }
        SettingMg::instance()->setCachePath(mounted + "/cache");
        return true;
    }

private slots:
    void initTestCase() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    // An editor reads a file not cached yet, which starts its download, and
    // saves it while the download runs: the save stays at the path, nothing
    // is moved aside, the item reads as changed here, a download asked for
    // over it is refused, and its upload sends the save.
    void saveWhileTheFileDownloadsIsKept()
    {
        const QString item = "/dl/doc.txt";
        const QByteArray save = "saved by hand!";
        server->model().writeFile(kLib, item, patterned(600000), T);
        server->addFault(slowDownloads());
        QProcess *driver = startDriver();
        startServing(driver);
        QByteArray block(16, '\0');
        QCOMPARE(AppMgr::requestReadFile(block.data(), quint64(block.size()), 0, docs(item)), 0);
        QVERIFY(waitFor([&] { return partialFiles().size() == 1; }));

        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(item) + "|32|0"), QByteArray("s_ok"));
        QVERIFY(writeThroughDrive(docs(item), save));
        // A download that went on would end here, its file in place.
        QVERIFY(waitFor([&] { return partialFiles().isEmpty() && pathStatus(docs(item)) != STATUS_DOWNLOADING; }));
        QCOMPARE(fileContent(cached(item)), save);
        QCOMPARE(QDir(cached("/dl")).entryList(QDir::Files | QDir::Hidden), QStringList("doc.txt"));
        PathInfo info;
        AppMgr::requestPathInfo(docs(item), &info);
        QCOMPARE(info.local_changed, 1);
        QVERIFY2(info.status != STATUS_SYNCED, qPrintable(QString::number(info.status)));

        QCOMPARE(AppMgr::requestMsg("download|" + docs(item)), QByteArray("s_fail"));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));
        QVERIFY2(waitFor([&] { return serverContent(item) == save; }), qPrintable(serverContent(item).left(40)));
        QVERIFY(waitFor([&] { return pathStatus(docs(item)) == STATUS_SYNCED; }));
        QVERIFY(terminate(driver));
    }

    // A cache on a file system without user attributes (vfat, NFSv3, older
    // tmpfs, many FUSE mounts): transfers end and report, and every edit of
    // a file goes to the server.
    void transfersEndWhereTheCacheKeepsNoUserAttributes()
    {
        server->model().writeFile(kLib, "/na/d.txt", "from the server", T);
        QProcess *driver = startDriverWithAttributeFaults();
        refuseUserAttributes(attributeControl(), "EOPNOTSUPP");
        startServing(driver);
        QVERIFY2(attributeFaultsLoaded(driver), "the stand-in for the file system is not loaded");

        QCOMPARE(readWhole(docs("/na/d.txt"), 15), QByteArray("from the server"));
        QVERIFY2(waitFor([&] { return statusText("/na", "d.txt") == kSynced; }), qPrintable(statusText("/na", "d.txt")));
        // Each longer than the last: a write from the start keeps what lies beyond it.
        for (const QByteArray &edit : {QByteArray("the first edit here"), QByteArray("and the second edit here")}) {
            QVERIFY(writeThroughDrive(docs("/na/d.txt"), edit));
            QCOMPARE(AppMgr::requestMsg("upload|" + docs("/na/d.txt")), QByteArray("s_ok"));
            QVERIFY2(waitFor([&] { return serverContent("/na/d.txt") == edit; }), qPrintable(serverContent("/na/d.txt")));
            QVERIFY2(waitFor([&] { return statusText("/na", "d.txt") == kSynced; }),
                     qPrintable(statusText("/na", "d.txt")));
        }
        QVERIFY(terminate(driver));
    }

    // A file saved again after its transfer ended but before the time stamp
    // (held open here by a disk with no room for the stamp's attribute) is
    // never shown as synchronised: the upload asked for meanwhile goes.
    void changeBeforeTheStampIsNotHidden()
    {
        server->model().writeFile(kLib, "/w/down.txt", "downloaded", T);
        QProcess *driver = startDriverWithAttributeFaults();
        startServing(driver);
        QVERIFY2(attributeFaultsLoaded(driver), "the stand-in for the file system is not loaded");
        QVERIFY(AppMgr::requestMsg("creatFile|" + docs("/w/up.txt") + "|32|0") == "s_ok");
        QVERIFY(writeThroughDrive(docs("/w/up.txt"), "version 1"));
        refuseUserAttributes(attributeControl(), "ENOSPC");

        QCOMPARE(AppMgr::requestMsg("upload|" + docs("/w/up.txt")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return serverContent("/w/up.txt") == "version 1"; }));
        QVERIFY(writeThroughDrive(docs("/w/up.txt"), "version 2, longer"));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs("/w/up.txt")), QByteArray("s_ok"));

        QCOMPARE(readWhole(docs("/w/down.txt"), 10), QByteArray("downloaded"));
        QVERIFY(writeThroughDrive(docs("/w/down.txt"), "edited here"));

        refuseUserAttributes(attributeControl(), "");
        QVERIFY2(waitFor([&] { return serverContent("/w/up.txt") == "version 2, longer"; }),
                 qPrintable(serverContent("/w/up.txt")));
        QVERIFY(waitFor([&] { return pathStatus(docs("/w/up.txt")) == STATUS_SYNCED; }));
        QVERIFY(waitFor([&] { return pathStatus(docs("/w/down.txt")) != STATUS_DOWNLOADING; }));
        QCOMPARE(pathStatus(docs("/w/down.txt")), int(STATUS_LOCAL_CHANGED));
        QCOMPARE(fileContent(cached("/w/down.txt")), QByteArray("edited here"));
        QVERIFY(terminate(driver));
    }

    // A local copy that an editor saved reads as changed here, never as
    // synchronised with a newer server copy, which a download would put in
    // its place: saved by writing a new file and renaming it over the copy,
    // or written in place within the second of the client's stamp. So on a
    // cache without user attributes; a copy nobody touched reads as
    // synchronised on both.
    void savedCopyReadsAsChanged_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("noAttributes");
        QTest::addColumn<bool>("byRename");
        QTest::newRow("saved by rename") << "/sv1" << false << true;
        QTest::newRow("saved by rename, no user attributes") << "/sv2" << true << true;
        QTest::newRow("written within the stamp's second") << "/sv3" << false << false;
        QTest::newRow("written within the stamp's second, no user attributes") << "/sv4" << true << false;
    }

    void savedCopyReadsAsChanged()
    {
        QFETCH(QString, folder);
        QFETCH(bool, noAttributes);
        QFETCH(bool, byRename);
        const QString item = folder + "/doc.txt";
        const QByteArray edit = "edited by hand!"; // as long as the server's
        server->model().writeFile(kLib, item, "from the server", T);
        QProcess *driver = noAttributes ? startDriverWithAttributeFaults() : startDriver();
        if (noAttributes)
            refuseUserAttributes(attributeControl(), "EOPNOTSUPP");
        startServing(driver);
        if (noAttributes)
            QVERIFY2(attributeFaultsLoaded(driver), "the stand-in for the file system is not loaded");
        QCOMPARE(readWhole(docs(item), 15), QByteArray("from the server"));
        QVERIFY(waitFor([&] { return pathStatus(docs(item)) != STATUS_DOWNLOADING; }));
        QCOMPARE(statusText(folder, "doc.txt"), kSynced);

        const QByteArray local = QFile::encodeName(cached(item));
        if (byRename) {
            DriveFixture::writeLocal(cached(item) + ".goutputstream-1", edit);
            QCOMPARE(::rename(local + ".goutputstream-1", local.constData()), 0);
        } else {
            writeInPlace(cached(item), edit, T);
        }
        QCOMPARE(statusText(folder, "doc.txt"), kChangedHere);
        QVERIFY(terminate(driver));
        QCOMPARE(fileContent(cached(item)), edit);
    }

    // A cache on a file system whose times keep whole seconds: a save in
    // place, as long as the server's version, within the stamp's second
    // leaves device, inode, size and write time as they were; the content
    // tells it. The server's clock runs a little ahead here, so that the
    // stamp's second is still to come while the test runs.
    void saveWithinTheStampsSecondOnWholeSecondTimes()
    {
        const QString mounted = QDir::homePath() + "/whole-seconds";
        if (!useWholeSecondCache(mounted))
            return;
        const QByteArray edit = "edited by hand!"; // as long as the server's
        QProcess *driver = startDriver();
        startServing(driver);
        const qint64 ahead = QDateTime::currentSecsSinceEpoch() + kNear;
        server->model().writeFile(kLib, "/ws/doc.txt", "from the server", ahead);
        QCOMPARE(readWhole(docs("/ws/doc.txt"), 15), QByteArray("from the server"));
        // Changed until the download's digest is read.
        QVERIFY2(waitFor([&] { return statusText("/ws", "doc.txt") == kSynced; }),
                 qPrintable(statusText("/ws", "doc.txt")));

        writeInPlace(cached("/ws/doc.txt"), edit, ahead);
        QCOMPARE(QFileInfo(cached("/ws/doc.txt")).lastModified().toMSecsSinceEpoch(), ahead * 1000);
        QCOMPARE(statusText("/ws", "doc.txt"), kChangedHere);
        QVERIFY(terminate(driver));
        testenv::unmount(mounted);
    }

    // On whole-second times the content of a copy stamped within its second
    // is read off the GUI thread when a listing checks it. While such a read
    // takes long (held here), the folder's listing and the copy's path
    // information are answered by their deadline, the copy reading as
    // changed and another copy as it is; once read, the copy reads as
    // synchronised. The download's own digest is read before the copy is
    // placed, never from the copy.
    void answeredByTheDeadlineWhileTheContentIsRead()
    {
        const QString mounted = QDir::homePath() + "/whole-seconds-read";
        if (!useWholeSecondCache(mounted))
            return;
        const QString copy = cached("/wh/big.bin");
        const QString hold = copy + ".hold";
        const QString held = copy + ".held";
        DriveFixture::writeLocal(hold, QByteArray());
        // Whatever fails, the program's reads go on, so that it can end.
        const auto release = qScopeGuard([&] { QFile::remove(hold); });
        QProcessEnvironment environment;
        preload(&environment, "TOVRIN_READ_HOLD_LIB");
        environment.insert("TOVRIN_READ_HOLD", copy);
        environment.insert("TOVRIN_ANSWER_WITHIN_MS", "3000");
        QProcess *driver = startDriver(environment);
        startServing(driver);
        const qint64 ahead = QDateTime::currentSecsSinceEpoch() + kNear;
        server->model().writeFile(kLib, "/wh/big.bin", patterned(1 << 20), ahead);
        server->model().writeFile(kLib, "/wh/old.txt", "stamped long ago", T);
        QCOMPARE(readWhole(docs("/wh/old.txt"), 16), QByteArray("stamped long ago"));
        QVERIFY(waitFor([&] { return pathStatus(docs("/wh/old.txt")) == STATUS_SYNCED; }));

        QCOMPARE(AppMgr::requestMsg("download|" + docs("/wh/big.bin")), QByteArray("s_ok"));
        // Placed and stamped with the server's time.
        QVERIFY(waitFor([&] { return QFileInfo(copy).lastModified().toSecsSinceEpoch() == ahead; }));
        QVERIFY2(!QFile::exists(held), "the download's digest is read from its copy");
        QCOMPARE(statusText("/wh", "big.bin"), kChangedHere);
        QVERIFY2(QFile::exists(held), "the listing's content check is not read");
        QCOMPARE(statusText("/wh", "old.txt"), kSynced);
        QVERIFY(QFile::remove(hold));
        QVERIFY2(waitFor([&] { return statusText("/wh", "big.bin") == kSynced; }),
                 qPrintable(statusText("/wh", "big.bin")));

        QVERIFY(QFile::remove(held));
        DriveFixture::writeLocal(hold, QByteArray());
        QCOMPARE(statusText("/wh", "big.bin"), kChangedHere);
        QVERIFY2(QFile::exists(held), "the listing's content check is not read");
        QCOMPARE(statusText("/wh", "old.txt"), kSynced);
        QVERIFY(QFile::remove(hold));
        QVERIFY2(waitFor([&] { return statusText("/wh", "big.bin") == kSynced; }),
                 qPrintable(statusText("/wh", "big.bin")));
        QVERIFY(terminate(driver));
        testenv::unmount(mounted);
    }

    // A listing's content check reads a copy on a disk that never answers
    // when SIGTERM comes: the end gives the read up past its bound, as any
    // other stuck thread, and the process ends.
    void contentCheckStuckOnADiskDoesNotHoldTheEnd()
    {
        const QString mounted = QDir::homePath() + "/whole-seconds-end";
        if (!useWholeSecondCache(mounted))
            return;
        const QString copy = cached("/we/big.bin");
        const QString hold = copy + ".hold";
        DriveFixture::writeLocal(hold, QByteArray());
        const auto release = qScopeGuard([&] { QFile::remove(hold); });
        QProcessEnvironment environment;
        preload(&environment, "TOVRIN_READ_HOLD_LIB");
        environment.insert("TOVRIN_READ_HOLD", copy);
        environment.insert("TOVRIN_ANSWER_WITHIN_MS", "3000");
        QProcess *driver = startDriver(environment);
        startServing(driver);
        const qint64 ahead = QDateTime::currentSecsSinceEpoch() + kNear;
        server->model().writeFile(kLib, "/we/big.bin", patterned(1 << 20), ahead);
        QCOMPARE(AppMgr::requestMsg("download|" + docs("/we/big.bin")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return QFileInfo(copy).lastModified().toSecsSinceEpoch() == ahead; }));
        statusText("/we", "big.bin");
        QVERIFY2(QFile::exists(copy + ".held"), "the listing's content check is not read");

        const QString givenUp = "ending now with code 0, leaving the uploads' hashes";
        const int before = loggedLines(givenUp);
        QVERIFY(terminate(driver, End::GivenUp));
        QCOMPARE(loggedLines(givenUp), before + 1);
        QFile::remove(copy + ".held");
        testenv::unmount(mounted);
    }

    // A stamp far ahead of the clock (a server whose clock runs an hour
    // ahead) is one that no save can have met yet: listings answer from the
    // times at once, with no read of the copy (held here, so that a read
    // would keep them waiting to their deadline).
    void stampFarAheadIsAnsweredFromTimes()
    {
        const QString mounted = QDir::homePath() + "/whole-seconds-ahead";
        if (!useWholeSecondCache(mounted))
            return;
        server->model().writeFile(kLib, "/fa/doc.txt", "from the server", QDateTime::currentSecsSinceEpoch() + 3600);
        const QString copy = cached("/fa/doc.txt");
        const QString hold = copy + ".hold";
        const auto release = qScopeGuard([&] { QFile::remove(hold); });
        QProcess *driver = startDriverWithSlowFile(copy);
        startServing(driver);
        QCOMPARE(readWhole(docs("/fa/doc.txt"), 15), QByteArray("from the server"));
        QVERIFY(waitFor([&] { return pathStatus(docs("/fa/doc.txt")) != STATUS_DOWNLOADING; }));
        DriveFixture::writeLocal(hold, QByteArray());
        QCOMPARE(statusText("/fa", "doc.txt"), kSynced);
        QVERIFY2(!QFile::exists(copy + ".held"), "the copy was read");
        QVERIFY(QFile::remove(hold));
        QVERIFY(terminate(driver));
        testenv::unmount(mounted);
    }

    // A save through the drive between a download's end and its stamp (held
    // here by a disk with no room for the stamp's attribute), on a cache
    // whose times keep whole seconds: written within the second the
    // download was placed in, with its size, it leaves the file's times as
    // they were. It is never stamped as the server's version.
    void saveBetweenTheDownloadsEndAndItsStampOnWholeSecondTimes()
    {
        const QString mounted = QDir::homePath() + "/whole-seconds-window";
        if (!useWholeSecondCache(mounted))
            return;
        const QString item = "/wb/doc.txt";
        const QByteArray edit = "edited by hand!"; // as long as the server's
        server->model().writeFile(kLib, item, "from the server", T);
        QProcess *driver = startDriverWithAttributeFaults();
        startServing(driver);
        QVERIFY2(attributeFaultsLoaded(driver), "the stand-in for the file system is not loaded");
        refuseUserAttributes(attributeControl(), "ENOSPC");
        QCOMPARE(readWhole(docs(item), 15), QByteArray("from the server"));
        // Done and placed; its stamp waits for room on the disk.
        QVERIFY(waitFor([&] { return QFile::exists(cached(item)) && partialFiles().isEmpty(); }));

        struct stat placed;
        QCOMPARE(::stat(QFile::encodeName(cached(item)).constData(), &placed), 0);
        QCOMPARE(placed.st_mtim.tv_nsec, 0L);
        QVERIFY(writeThroughDrive(docs(item), edit));
        writeInPlace(cached(item), edit, placed.st_mtim.tv_sec);
        struct stat saved;
        QCOMPARE(::stat(QFile::encodeName(cached(item)).constData(), &saved), 0);
        QCOMPARE(saved.st_ino, placed.st_ino);
        QCOMPARE(saved.st_mtim.tv_sec, placed.st_mtim.tv_sec);
        QCOMPARE(saved.st_mtim.tv_nsec, 0L);

        refuseUserAttributes(attributeControl(), "");
        QVERIFY(waitFor([&] { return pathStatus(docs(item)) != STATUS_DOWNLOADING; }));
        QCOMPARE(statusText("/wb", "doc.txt"), kChangedHere);
        QCOMPARE(fileContent(cached(item)), edit);
        QVERIFY(terminate(driver));
        testenv::unmount(mounted);
    }

    // What the client stamped follows its own rename and copy of a local
    // copy, and outlives the program; it goes with the removed item.
    void stampFollowsTheClientsOwnChanges()
    {
        server->model().writeFile(kLib, "/k/a.txt", "kept as it was", T);
        server->model().makeFolder(kLib, "/k2");
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(readWhole(docs("/k/a.txt"), 14), QByteArray("kept as it was"));
        QVERIFY(waitFor([&] { return pathStatus(docs("/k/a.txt")) == STATUS_SYNCED; }));

        QCOMPARE(AppMgr::requestMsg("renameFile|" + docs("/k/a.txt") + "|b.txt"), QByteArray("s_ok"));
        // The cached listing takes the new name once the rename is reported.
        QVERIFY2(waitFor([&] { return statusText("/k", "b.txt") == kSynced; }), qPrintable(statusText("/k", "b.txt")));
        QCOMPARE(AppMgr::requestMsg("moveFile|" + docs("/k/b.txt") + "&|" + docs("/k2") + "|1"), QByteArray("s_ok"));
        // The local copy is made on a thread of its own.
        QVERIFY2(waitFor([&] { return statusText("/k2", "b.txt") == kSynced; }),
                 qPrintable(statusText("/k2", "b.txt")));
        QVERIFY(terminate(driver));

        driver = startDriver();
        startServing(driver);
        QCOMPARE(statusText("/k", "b.txt"), kSynced);
        QCOMPARE(statusText("/k2", "b.txt"), kSynced);
        QCOMPARE(AppMgr::requestMsg("removeFile|" + docs("/k/b.txt")), QByteArray("s_ok"));
        QVERIFY(terminate(driver));
        testenv::SqliteFile stamps(configDir() + "/stamps.db");
        QCOMPARE(stamps.column("SELECT path FROM stamps WHERE path LIKE '%/k/_.txt'"), QStringList());
        QCOMPARE(stamps.column("SELECT path FROM stamps WHERE path LIKE '%/k2/b.txt'"), QStringList{cached("/k2/b.txt")});
    }

    // A record that cannot be read or written never makes a copy read as
    // synchronised, nor stops the drive.
    void unusableRecordReadsAsChanged()
    {
        const QString store = configDir() + "/stamps.db";
        // Without the write-ahead log an earlier test left: its first page
        // would stand for the file's.
        QFile::remove(store + "-wal");
        QFile::remove(store + "-shm");
        DriveFixture::writeLocal(store, QByteArray(4096, 'x'));
        server->model().writeFile(kLib, "/u/doc.txt", "from the server", T);
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(readWhole(docs("/u/doc.txt"), 15), QByteArray("from the server"));
        // Once the done download is stamped, at the next tick of the transfers.
        QVERIFY2(waitFor([&] { return statusText("/u", "doc.txt") == kChangedHere; }),
                 qPrintable(statusText("/u", "doc.txt")));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
        QVERIFY(QFile::remove(store));
        const QString log = dailylog::lines(configDir()).join('\n');
        QVERIFY(log.contains("the record of stamped files cannot be opened"));
    }

    // A cache root written with a trailing or doubled separator, outside the
    // configuration folder: transfers work, the root is made private, and a
    // drive path with a doubled separator names the same file.
    void cacheRootWrittenWithSeparators()
    {
        const QString root = QDir::homePath() + "/elsewhere/cache";
        SettingMg::instance()->setCachePath(QDir::homePath() + "/elsewhere//cache/");
        server->model().writeFile(kLib, "/c/get.txt", "got it", T);
        const QString details = "/api2/repos/" + kLib + "/file/detail/";
        // The first download still asks for the file's details when the second comes.
        server->addFault(FaultRule::hold(details));
        QProcess *driver = startDriver();
        startServing(driver);

        const int asked = server->requestsTo(details).size();
        QCOMPARE(AppMgr::requestMsg("download|" + docs("/c/get.txt")), QByteArray("s_ok"));
        QCOMPARE(AppMgr::requestMsg("download|" + docs("/c//get.txt")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return server->requestsTo(details).size() > asked; }));
        server->releaseHeld();
        QVERIFY(waitFor([&] { return fileContent(root + "/file_data/" + QString::number(stored.user_id) + "/" + kLib
                                                 + "/c/get.txt")
                                     == "got it"; }));
        QVERIFY(waitFor([&] { return pathStatus(docs("/c/get.txt")) == STATUS_SYNCED; }));
        int detailsOfGet = 0;
        for (const RecordedRequest &request : server->requestsTo(details))
            detailsOfGet += request.queryValue("p").endsWith("/get.txt") ? 1 : 0;
        QCOMPARE(detailsOfGet, 1);

        server->clearFaults();
        QVERIFY(AppMgr::requestMsg("creatFile|" + docs("/c/put.txt") + "|32|0") == "s_ok");
        QVERIFY(writeThroughDrive(docs("/c/put.txt"), "put it"));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs("/c/put.txt")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return serverContent("/c/put.txt") == "put it"; }));
        QCOMPARE(testenv::fileMode(root), 0700);
        QVERIFY(terminate(driver));
    }

    // An empty cache root in the settings is the default one, not the top of
    // the file system.
    void emptyCacheRootIsTheDefault()
    {
        QSettings(configDir() + "/setting.ini", QSettings::IniFormat).setValue("catch_path", QString());
        server->model().writeFile(kLib, "/e/get.txt", "got it", T);
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(readWhole(docs("/e/get.txt"), 6), QByteArray("got it"));
        QVERIFY(waitFor([&] { return fileContent(cached("/e/get.txt")) == "got it"; }));
        QVERIFY(terminate(driver));
    }

    // A cache root holding "&": a copied or moved item's local copy, with
    // its edit not sent yet, goes along with it.
    void localCopiesFollowUnderACacheRootHoldingAmpersand_data()
    {
        QTest::addColumn<int>("copy");
        QTest::newRow("copy") << 1;
        QTest::newRow("move") << 0;
    }

    void localCopiesFollowUnderACacheRootHoldingAmpersand()
    {
        QFETCH(int, copy);
        SettingMg::instance()->setCachePath(QDir::homePath() + "/R&D cache");
        const QString from = "/amp-" + QString::fromLatin1(QTest::currentDataTag());
        server->model().writeFile(kLib, from + "/a.txt", "server a", T);
        server->model().makeFolder(kLib, from + "/to");
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(readWhole(docs(from + "/a.txt"), 8), QByteArray("server a"));
        QVERIFY(waitFor([&] { return pathStatus(docs(from + "/a.txt")) == STATUS_SYNCED; }));
        QVERIFY(writeThroughDrive(docs(from + "/a.txt"), "edited a"));

        QCOMPARE(AppMgr::requestMsg(QStringLiteral("moveFile|%1&|%2|%3").arg(docs(from + "/a.txt"), docs(from + "/to"))
                                        .arg(copy)),
                 QByteArray("s_ok"));
        QVERIFY(server->model().exists(kLib, from + "/to/a.txt"));
        QVERIFY(waitFor([&] { return fileContent(cached(from + "/to/a.txt")) == "edited a"; }));
        const QStringList listed = copy ? QStringList{"to", "a.txt"} : QStringList{"to"};
        int code = -1;
        QVERIFY(waitFor([&] { return entryNames(AppMgr::requestAllRepoFiles(kLib, from, &code)) == listed; }));
        QCOMPARE(QFileInfo::exists(cached(from + "/a.txt")), copy != 0);
        QVERIFY(terminate(driver));
    }
};

TOVRIN_TEST_MAIN(TestDriveStamps)
#include "tst_drivestamps.moc"
