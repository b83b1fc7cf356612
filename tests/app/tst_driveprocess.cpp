// The built program over the bridge: the library list's type argument, links
// and odd files in the cache, long names, refused ranges, the stored login,
// the bridge's bounds, redirects and certificates of the server, uploads
// through a proxy, final answers in other words, a cache without links, and
// a second copy.

#include "common/driveprocessfixture.h"
#include "common/loggingproxy.h"
#include "common/testmain.h"
#include "platform/hidden-copies.h"

#include <QThread>
#include <poll.h>

using namespace driveprocessfixture;

namespace {

// A program built with AddressSanitizer, as this test is then, keeps freed
// blocks in quarantine (256 MiB) and shadow memory beside its own: its
// memory figures are not the program's.
constexpr bool memoryFiguresAreTheProgramsOwn()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

} // namespace

namespace {

// A LoggingProxy on a thread of its own: an answer over the bridge may wait
// for a request that goes through it.
class ProxyThread
{
public:
    ProxyThread()
    {
        m_thread.start();
        m_home->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_home,
            [this] {
                m_proxy = new LoggingProxy(m_home);
                m_address = QString::fromLatin1(m_proxy->address());
            },
            Qt::BlockingQueuedConnection);
    }
    ~ProxyThread()
    {
        QMetaObject::invokeMethod(m_home, [this] { delete m_home; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QString address() const { return m_address; }
    QStringList asked() const
    {
        QStringList lines;
        QMetaObject::invokeMethod(m_home, [&] { lines = m_proxy->asked; }, Qt::BlockingQueuedConnection);
        return lines;
    }

private:
    QThread m_thread;
    QObject *m_home = new QObject;
    LoggingProxy *m_proxy = nullptr;
    QString m_address;
};

} // namespace

class TestDriveProcess : public QObject, public DriveProcessFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    // The library type of getAllRepo reads as a plain number does: none, or
    // text that is no number, is 0 (the user's own libraries); -1 is every
    // library, 3 takes in the indirect department types, an unknown type
    // lists none.
    void getAllRepoReadsItsTypeAsANumber()
    {
        addGroupLibrary(QStringLiteral("bbbb2222-0000-4000-8000-000000000002"), QStringLiteral("Team"));
        server->model().addLibrary(library(QStringLiteral("cccc3333-0000-4000-8000-000000000003"), "Dept", 5));
        addedLibraries << QStringLiteral("cccc3333-0000-4000-8000-000000000003");
        QProcess *driver = startDriver();
        startServing(driver);
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(-1).size() == 3; }));
        const QList<QPair<QString, QStringList>> cases{
            {QString(), {"Docs"}},
            {"x", {"Docs"}},
            {"0", {"Docs"}},
            {"-1", {"Dept", "Docs", "Team"}},
            {"2", {"Team"}},
            {"3", {"Dept"}},
            {"7", {}},
        };
        for (const auto &c : cases) {
            QStringList listed;
            for (const ServerRepo &repo : AppMgr::unpackRepoList(AppMgr::requestMsg("getAllRepo|" + c.first)))
                listed << repo.name;
            listed.sort();
            QVERIFY2(listed == c.second, qPrintable("getAllRepo|" + c.first + ": " + listed.join(',')));
        }
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A link at a file's place in the cache, one that points nowhere too,
    // gives way to the downloaded file; nothing is made where it points.
    void readTakesThePlaceOfALinkThatPointsNowhere()
    {
        server->model().writeFile(kLib, "/links/gone.txt", "server gone", T);
        const QString pointee = QDir::homePath() + "/nowhere/gone.txt";
        QVERIFY(QDir().mkpath(QFileInfo(cached("/links/gone.txt")).path()));
        QVERIFY(QFile::link(pointee, cached("/links/gone.txt")));
        QProcess *driver = startDriver();
        QVERIFY(bridgeListens(bridgePort, *driver));
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));

        QCOMPARE(readWhole(docs("/links/gone.txt"), 11), QByteArray("server gone"));
        QVERIFY(waitFor([&] { return fileContent(cached("/links/gone.txt")) == "server gone"; }));
        QVERIFY(!QFileInfo(cached("/links/gone.txt")).isSymLink());
        QVERIFY(!QFileInfo::exists(QFileInfo(pointee).path()));
        QVERIFY(terminate(driver));
    }

    // An upload of a link is refused as reads refuse it: what the link points
    // to is neither sent nor stamped. So is one of a pipe, which no writer
    // would ever end: the drive goes on serving, its item too.
    void uploadOfWhatIsNoPlainFileIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link") << "link";
        QTest::newRow("pipe") << "pipe";
    }

    void uploadOfWhatIsNoPlainFileIsRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir outside;
        const QString pointee = outside.filePath("elsewhere.txt");
        DriveFixture::writeLocal(pointee, "not for the server");
        const QDateTime written = QFileInfo(pointee).lastModified();
        const QString plain = "/m/plain-" + kind + ".txt";
        DriveFixture::writeLocal(cached(plain), "plain");
        const QString item = "/m/" + kind + ".txt";
        if (kind == "link")
            QVERIFY(QFile::link(pointee, cached(item)));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(cached(item)).constData(), 0600), 0);
        QProcess *driver = startDriver();
        QVERIFY(bridgeListens(bridgePort, *driver));
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));

        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_fail"));
        // A plain file uploaded after it arrives: the refused one's turn would have come.
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(plain)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return server->model().fileContent(kLib, plain).value_or("") == "plain"; }));
        QCOMPARE(AppMgr::requestMsg("removeFile|" + docs(item)), QByteArray("s_ok"));
        QVERIFY(terminate(driver));
        QVERIFY(!server->model().exists(kLib, item));
        QCOMPARE(QFileInfo(pointee).lastModified(), written);
        QCOMPARE(fileContent(pointee), QByteArray("not for the server"));
    }

    // A chunk whose answer never comes (a server that never answers, a
    // connection that died silently after the last byte) fails once the
    // answer time is up, as any failed chunk fails: an upload asked for
    // while it waited, or one asked for afterwards, reaches the server. The
    // answer time, shortened here, is the later upload's too: it is as long
    // as any wait that should succeed. Two functions, not two rows: each
    // waits out the answer time, and ctest runs the shares side by side.
    void unansweredChunkGivesWayToAnUploadAskedWhileItWaits() { unansweredChunkGivesWayToALaterUpload(true); }
    void unansweredChunkGivesWayToAnUploadAskedAfterItFailed() { unansweredChunkGivesWayToALaterUpload(false); }

    // An edit whose chunk is answered by something that confirms nothing (a
    // proxy's empty 200, a 204), or whose last chunk's answer names no stored
    // file, carries only an error or gives another size than was sent, fails
    // its upload: the item reads as changed here, never as synchronised
    // while the server holds the old version. Asked again, the whole edit
    // reaches the server.
    void editAnsweredWithoutConfirmationReadsAsChanged_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("empty 200 to the first chunk") << 3000000 << 0 << 200 << QByteArray();
        QTest::newRow("204 to a middle chunk") << 3000000 << 1 << 204 << QByteArray();
        QTest::newRow("empty object to the last chunk") << 500000 << 0 << 200 << QByteArray("{}");
        QTest::newRow("empty array to the last chunk") << 500000 << 0 << 200 << QByteArray("[]");
        QTest::newRow("error said with 200") << 500000 << 0 << 200 << QByteArray(R"({"error_msg": "Above quota"})");
        QTest::newRow("success false") << 500000 << 0 << 200 << QByteArray(R"({"success": false})");
        QTest::newRow("another size") << 500000 << 0 << 200
                                      << QByteArray(R"([{"name":"doc.bin","id":"x","size":1,"mtime":1600000000}])");
    }

    void editAnsweredWithoutConfirmationReadsAsChanged()
    {
        QFETCH(int, size);
        QFETCH(int, chunk);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        const QString folder = "/unconfirmed" + QString::number(qHash(QByteArray(QTest::currentDataTag())));
        const QString item = folder + "/doc.bin";
        const QByteArray old = patterned(size);
        QByteArray edit = old;
        edit.replace(size / 2, 10, "edited....");
        edit += "and more";
        server->model().writeFile(kLib, item, old, T);
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(readWhole(docs(item), old.size()), old);
        QVERIFY(waitFor([&] { return pathStatus(docs(item)) != STATUS_DOWNLOADING; }));
        QCOMPARE(statusText(folder, "doc.bin"), kSynced);

        DriveFixture::writeLocal(cached(item), edit);
        FaultRule rule = FaultRule::answer("/transfer/update/", status, answer, FaultRule::Match::Prefix);
        rule.skip = chunk;
        rule.times = 1;
        server->addFault(rule);
        server->clearRequests();
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return requestsSent("POST", "/transfer/update/", true) == chunk + 1; }));
        QVERIFY(waitFor([&] { return pathStatus(docs(item)) != STATUS_UPLOADING; }));
        QCOMPARE(statusText(folder, "doc.bin"), kChangedHere);
        QVERIFY(server->model().fileContent(kLib, item) == old);

        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return server->model().fileContent(kLib, item) == edit; }));
        QVERIFY2(waitFor([&] { return statusText(folder, "doc.bin") == kSynced; }),
                 qPrintable(statusText(folder, "doc.bin")));
        QVERIFY(terminate(driver));
    }

    // A folder of the cache on a file system of its own without rename
    // flags or links (FUSE, vfat): a download is copied there from the
    // temporary folder beside its name, then renamed onto it once the name
    // is seen free. A hidden copy a crash left there goes; a person's own
    // file named like one stays.
    void downloadIsPlacedWhereLinksAreRefused()
    {
        const QString folder = "/nolinks";
        server->model().writeFile(kLib, folder + "/a.txt", "from the server", T);
        const QString leftover = cached(folder + "/" + platform::hiddenCopyName("gone.txt"));
        DriveFixture::writeLocal(leftover, "left by a crash");
        DriveFixture::writeLocal(cached(folder + "/.x.20240115.partial"), "a person's own");
        QProcess *driver = startDriverWithOwnMount(cached(folder));
        QVERIFY2(preloaded(driver, "TOVRIN_OWN_MOUNT_LIB"), "the stand-in for the file system is not loaded");
        startServing(driver);
        QCOMPARE(readWhole(docs(folder + "/a.txt"), 15), QByteArray("from the server"));
        QVERIFY2(waitFor([&] { return statusText(folder, "a.txt") == kSynced; }),
                 qPrintable(statusText(folder, "a.txt")));
        QCOMPARE(fileContent(cached(folder + "/a.txt")), QByteArray("from the server"));
        QCOMPARE(fileContent(cached(folder + "/.x.20240115.partial")), QByteArray("a person's own"));
        QVERIFY(!QFileInfo::exists(leftover));
        QVERIFY(terminate(driver));
    }

    // The server stores an edit and says so in its own words: a size given
    // as a number with a fraction of nought, or the new version's name in
    // another Unicode form. The item reads as synchronised at its own name,
    // its local copy holding the edit and nothing beside it.
    void editAnsweredInOtherWordsReadsAsSynchronised_data()
    {
        const QByteArray nfc = QString("caf\u00e9.txt").toUtf8();
        const QByteArray nfd = QString("cafe\u0301.txt").toUtf8();
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("size 500008.0") << "doc.bin" << QByteArray("\"size\":500008")
                                       << QByteArray("\"size\":500008.0");
        QTest::newRow("the name in another form")
            << QString::fromUtf8(nfc) << "\"name\":\"" + nfc + '"' << "\"name\":\"" + nfd + '"';
    }

    void editAnsweredInOtherWordsReadsAsSynchronised()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        const QString folder = "/inOtherWords" + QString::number(qHash(QByteArray(QTest::currentDataTag())));
        const QString item = folder + "/" + name;
        const QByteArray old = patterned(500000);
        const QByteArray edit = old + "and more";
        server->model().writeFile(kLib, item, old, T);
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(readWhole(docs(item), old.size()), old);
        QVERIFY(waitFor([&] { return pathStatus(docs(item)) != STATUS_DOWNLOADING; }));
        QCOMPARE(statusText(folder, name), kSynced);

        DriveFixture::writeLocal(cached(item), edit);
        server->addFault(FaultRule::swapInAnswer("/transfer/update/", from, to, FaultRule::Match::Prefix));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return server->model().fileContent(kLib, item) == edit; }));
        QVERIFY2(waitFor([&] { return statusText(folder, name) == kSynced; }), qPrintable(statusText(folder, name)));
        QCOMPARE(fileContent(cached(item)), edit);
        QCOMPARE(QDir(QFileInfo(cached(item)).path()).entryList(QDir::Files | QDir::Hidden), QStringList(name));
        QVERIFY(terminate(driver));
    }

    // A new file whose name was taken on the server while its chunk was on
    // its way is kept there as "a (1).txt": its local copy and stamp follow
    // that name, and the item at the name sent is the other file, which was
    // never synchronised with this one's bytes.
    void uploadKeptUnderAnotherNameIsFollowedThere()
    {
        const QString folder = "/taken";
        QProcess *driver = startDriver();
        startServing(driver);
        server->addFault(FaultRule::hold("/transfer/up/", FaultRule::Match::Prefix));
        server->clearRequests();
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(folder + "/a.txt") + "|32|0"), QByteArray("s_ok"));
        QVERIFY(writeThroughDrive(docs(folder + "/a.txt"), "mine"));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(folder + "/a.txt")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return requestsSent("POST", "/transfer/up/") == 1; }));
        server->model().writeFile(kLib, folder + "/a.txt", "theirs", T);
        server->clearFaults();
        server->releaseHeld();

        QVERIFY(waitFor([&] { return serverContent(folder + "/a (1).txt") == "mine"; }));
        QCOMPARE(serverContent(folder + "/a.txt"), QString("theirs"));
        QVERIFY2(waitFor([&] { return statusText(folder, "a (1).txt") == kSynced; }),
                 qPrintable(statusText(folder, "a (1).txt")));
        QCOMPARE(fileContent(cached(folder + "/a (1).txt")), QByteArray("mine"));
        QVERIFY(!QFileInfo::exists(cached(folder + "/a.txt")));
        QVERIFY(statusText(folder, "a.txt") != kSynced);
        QCOMPARE(readWhole(docs(folder + "/a.txt"), 6), QByteArray("theirs"));
        QVERIFY(waitFor([&] { return statusText(folder, "a.txt") == kSynced; }));
        QVERIFY(terminate(driver));
    }

    // A file made in a new folder and uploaded makes the folder on the
    // server: once the upload is over the folder is listed afresh, never
    // answered from the "no such folder" that the file's creation found.
    void newFolderIsListedOnceItsFirstUploadIsOver()
    {
        const QString folder = "/newdir";
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(folder) + "|16|0"), QByteArray("s_ok"));
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(folder + "/n.txt") + "|32|0"), QByteArray("s_ok"));
        QVERIFY(writeThroughDrive(docs(folder + "/n.txt"), "0123456789"));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(folder + "/n.txt")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return serverContent(folder + "/n.txt") == "0123456789"; }));
        QVERIFY(waitFor([&] { return pathStatus(docs(folder + "/n.txt")) != STATUS_UPLOADING; }));
        QCOMPARE(statusText(folder, "n.txt"), kSynced);
        QVERIFY(terminate(driver));
    }

    // A name of 80 Chinese characters (240 bytes) reads like any other; one
    // longer than the file system takes fails at once, and reading it again
    // asks the server nothing. A cached file is not renamed to such a name:
    // its local copy would keep the old one, an item of its own.
    void longNamesReadOrFailAtOnce()
    {
        const QString fits(80, QChar(0x4E2D));
        const QString tooLong(86, QChar(0x4E2D)); // 258 bytes
        server->model().writeFile(kLib, "/long/" + fits, "fits", T);
        server->model().writeFile(kLib, "/long/" + tooLong, "never here", T);
        server->model().writeFile(kLib, "/long/after.txt", "after", T);
        QProcess *driver = startDriver();
        QVERIFY(bridgeListens(bridgePort, *driver));
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));

        QCOMPARE(readWhole(docs("/long/" + fits), 4), QByteArray("fits"));
        QVERIFY(waitFor([&] { return fileContent(cached("/long/" + fits)) == "fits"; }));
        server->clearRequests();
        // Each read's own answer is the failure, not "nothing yet" while a download runs.
        for (int read = 0; read < 3; ++read) {
            char block[10];
            QVERIFY(AppMgr::requestReadFile(block, sizeof block, 0, docs("/long/" + tooLong)) < 0);
        }
        // Transfers start in the order they were asked for: a download of
        // the long name would have gone before this one.
        QCOMPARE(readWhole(docs("/long/after.txt"), 5), QByteArray("after"));
        QVERIFY(waitFor([&] { return fileContent(cached("/long/after.txt")) == "after"; }));
        QVERIFY(!server->requests().isEmpty());
        for (const RecordedRequest &request : server->requests()) {
            QVERIFY2(!request.target.contains(QUrl::toPercentEncoding(tooLong)), qPrintable(request.target));
            for (const auto &field : request.query)
                QVERIFY2(!field.second.contains(tooLong), qPrintable(request.target));
        }

        const QString longer = QString(84, QChar(0x4E2D)) + ".txt"; // 256 bytes
        QCOMPARE(AppMgr::requestMsg("renameFile|" + docs("/long/" + fits) + "|" + longer), QByteArray("s_fail"));
        QVERIFY(server->model().exists(kLib, "/long/" + fits));
        QVERIFY(!server->model().exists(kLib, "/long/" + longer));
        QCOMPARE(fileContent(cached("/long/" + fits)), QByteArray("fits"));
        QVERIFY(terminate(driver));
        const QString log = dailylog::lines(configDir()).join('\n');
        QVERIFY(log.contains("is longer than the local file system takes"));
    }

    // A server that refuses the range of a partial file (416) gets a request
    // for the whole file, instead of the same range at every read.
    void refusedRangeIsFetchedWhole()
    {
        const QByteArray content = patterned(300000);
        server->model().writeFile(kLib, "/range/r.bin", content, T);
        FaultRule cut = FaultRule::cut("/transfer/down/", 150000, FaultRule::Match::Prefix);
        cut.times = 1;
        server->addFault(cut);
        server->addFault(FaultRule::refuseRanges("/transfer/down/", FaultRule::Match::Prefix));
        QProcess *driver = startDriver();
        QVERIFY(bridgeListens(bridgePort, *driver));
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));

        QVERIFY(readWhole(docs("/range/r.bin"), content.size()) == content);
        QVERIFY(waitFor([&] { return fileContent(cached("/range/r.bin")) == content; }));
        QVERIFY(terminate(driver));
        server->clearFaults();
        int refused = 0;
        for (const RecordedRequest &request : server->requests())
            refused += request.path.startsWith("/transfer/down/") && request.status == 416;
        QCOMPARE(refused, 1);
    }

    void servesTheDriveOfTheStoredLogin()
    {
        const QByteArray big = patterned(700000);
        // The data comes in pieces, and only once the download was seen running.
        FaultRule pieces = FaultRule::trickle("/transfer/down/", 65536, 40, FaultRule::Match::Prefix);
        pieces.held = true;
        pieces.times = 1;
        server->addFault(pieces);
        // A partial file that a killed run left behind goes at the start.
        const QString leftOver = SettingMg::instance()->tmpDataDir() + "/old.bin.a1B2c3D4.partial";
        QFile(leftOver).open(QIODevice::WriteOnly);
        QVERIFY(QFileInfo::exists(leftOver));
        QProcess *driver = startDriver();
        QVERIFY(bridgeListens(bridgePort, *driver));

        const std::vector<RepoTypeInfo> types = AppMgr::requestAllType();
        QCOMPARE(int(types.size()), 4);
        QCOMPARE(types.front().name, QStringLiteral("My Repositories"));
        // The stored login reaches the folder manager a second after the start.
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));
        QCOMPARE(AppMgr::requestAllRepo(0).front().name, QStringLiteral("Docs"));
        int code = -1;
        const std::vector<ListFilesInfo> listing = AppMgr::requestAllRepoFiles(kLib, "/r", &code);
        QCOMPARE(code, 0);
        QCOMPARE(entryNames(listing), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(listing.front().status, int(STATUS_REMOTE));

        // A file not cached yet: read block by block as it downloads, its
        // status downloading meanwhile and synchronised at the end.
        QByteArray block(65536, '\0');
        const int downloads = requestsSent("GET", "/transfer/down/");
        QCOMPARE(AppMgr::requestReadFile(block.data(), quint64(block.size()), 0, docs("/big.bin")), 0);
        QVERIFY(waitFor([&] { return requestsSent("GET", "/transfer/down/") == downloads + 1; }));
        QCOMPARE(pathStatus(docs("/big.bin")), int(STATUS_DOWNLOADING));
        server->releaseHeld();
        QVERIFY(readWhole(docs("/big.bin"), big.size()) == big);
        PathInfo info;
        QVERIFY(waitFor([&] {
            AppMgr::requestPathInfo(docs("/big.bin"), &info);
            return info.status == STATUS_SYNCED;
        }));
        QCOMPARE(info.remote_changed, 0);

        // A new file written through the drive and uploaded.
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs("/m/new.txt") + "|32|0"), QByteArray("s_ok"));
        QCOMPARE(AppMgr::requestWriteFile("hello ", 6, 0, docs("/m/new.txt")), 6);
        QCOMPARE(AppMgr::requestWriteFile("drive", 5, 6, docs("/m/new.txt")), 5);
        QCOMPARE(AppMgr::requestMsg("upload|" + docs("/m/new.txt")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return server->model().fileContent(kLib, "/m/new.txt").value_or("") == "hello drive"; }));

        // Rename and delete on the server, seen in the next listing.
        QCOMPARE(AppMgr::requestMsg("renameFile|" + docs("/r/a.txt") + "|c.txt"), QByteArray("s_ok"));
        QCOMPARE(AppMgr::requestMsg("removeFile|" + docs("/r/b.txt")), QByteArray("s_ok"));
        QVERIFY(server->model().exists(kLib, "/r/c.txt"));
        QVERIFY(!server->model().exists(kLib, "/r/a.txt"));
        QVERIFY(!server->model().exists(kLib, "/r/b.txt"));
        QVERIFY(waitFor([&] {
            return entryNames(AppMgr::requestAllRepoFiles(kLib, "/r", &code)) == QStringList{"c.txt"};
        }));

        // The drive opened a second after the stored login took effect.
        QVERIFY(waitFor([] { return !dailylog::lines(configDir()).filter(kDriveOpened).isEmpty(); }));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);

        // The cache holds the downloaded and the written file, and no partial file.
        QCOMPARE(fileContent(cached("/big.bin")), big);
        QCOMPARE(fileContent(cached("/m/new.txt")), QByteArray("hello drive"));
        QCOMPARE(QDir(SettingMg::instance()->tmpDataDir()).entryList({"*.partial"}, QDir::Files), QStringList());
        QVERIFY(server->signatureErrors().isEmpty());

        const QStringList log = dailylog::lines(configDir());
        const QString all = log.join('\n');
        QVERIFY2(all.contains("no tray icon is shown"), qPrintable(all.right(4000)));
        QVERIFY(all.contains("*********************************readFile"));
        QVERIFY(!all.contains(stored.token)); // the session token is never logged
        // Nor the addresses that grant access to a file's bytes.
        QVERIFY(!all.contains("/transfer/down/"));
        QVERIFY(!all.contains("/transfer/up/"));
        QVERIFY(!all.contains(server->options().password));
    }

    // The shell extension opens a connection for each request. More requests
    // than the bridge has places, all sent while the program was held up,
    // are every one answered once it runs on: a connection whose request
    // waits unread is not idle and never makes room, and one kept after its
    // answer makes room as soon as the answer has gone out.
    void burstBeyondThePlacesIsAnswered_data()
    {
        QTest::addColumn<bool>("hangUp");
        QTest::newRow("peers hang up after the answer") << true;
        QTest::newRow("peers keep their connections") << false;
    }
    void burstBeyondThePlacesIsAnswered()
    {
        QFETCH(bool, hangUp);
        QProcess *driver = startDriver();
        startServing(driver);
        const int peers = AppMgr::Bounds().maxConnections + 40;
        ::kill(pid_t(driver->processId()), SIGSTOP);
        rawpeer::Burst burst(bridgePort, peers, frameOf(QStringLiteral("printLog|burst")));
        ::kill(pid_t(driver->processId()), SIGCONT);
        QVERIFY(burst.sent());
        const QByteArray answer = QByteArray::fromHex("04000000") + "s_ok";
        QVERIFY(waitFor([&] { return burst.readAnswers(answer.size(), hangUp); }));
        QCOMPARE(burst.resets(), 0);
        QCOMPARE(burst.answered(answer), peers);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A listing sent on to another server goes there unsigned: neither the
    // account's token nor the secret shared with the account's server. That
    // server's refusal fails the one listing, at once. The account stays
    // logged in, its token stored, and the drive lists on.
    void refusalOfAnotherServerFailsOnlyThatListing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("401") << 401 << QByteArray("{\"detail\": \"Invalid token\"}");
        QTest::newRow("403, access denied") << 403 << QByteArray("{\"error_msg\": \"system access be denied.\"}");
        QTest::newRow("499") << 499 << QByteArray("{}");
    }
    void refusalOfAnotherServerFailsOnlyThatListing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        server->model().writeFile(kLib, "/away/a.txt", "a", T);
        server->model().writeFile(kLib, "/stays/s.txt", "s", T);
        FakeServer other(serverOptions());
        QVERIFY(other.start() != 0);
        other.addFault(FaultRule::answer("/", status, body, FaultRule::Match::Prefix));
        QProcess *driver = startDriver();
        startServing(driver);
        FaultRule away = FaultRule::moveTo("/api2/repos/" + kLib + "/dir/", other.url().toString(), 302);
        away.times = 1;
        server->addFault(away);

        int code = 0;
        QVERIFY(AppMgr::requestAllRepoFiles(kLib, "/away", &code).empty());
        QCOMPARE(code, int(LISTING_FAILED));
        QCOMPARE(other.requests().size(), 1);
        for (const QByteArray &header : {QByteArray("Authorization"), QByteArray("x-share-digest"),
                                         QByteArray("x-share-date")})
            QVERIFY2(!other.requests().first().hasHeader(header), header.constData());
        QVERIFY(waitFor([&] { return entryNames(AppMgr::requestAllRepoFiles(kLib, "/stays", &code)) == QStringList{"s.txt"}; }));
        QCOMPARE(int(AppMgr::requestAllRepo(0).size()), 1);
        QVERIFY(!testenv::SqliteFile(configDir() + "/accounts.db").column("SELECT token FROM Accounts").value(0).isEmpty());
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A self-hosted server saved as http:// that sends everything on to
    // https:// on the same host and port: the token goes along, so the drive
    // lists as before.
    void servesThroughTheMoveToHttpsOnTheSamePort()
    {
        FakeServerOptions options = serverOptions();
        options.https = true;
        FakeServer secure(options);
        secure.addToken(stored.token);
        secure.model().addLibrary(library(kLib, "Docs"));
        secure.model().writeFile(kLib, "/moved/m.txt", "moved", T);
        QVERIFY(secure.start() != 0);
        SharedPort shared(server->port(), secure.port());
        QVERIFY(shared.port() != 0);
        const QString secureOrigin = QStringLiteral("https://127.0.0.1:%1").arg(shared.port());
        server->addFault(FaultRule::moveTo("/", secureOrigin));
        // The user trusted its certificate before.
        QCOMPARE(CertsMgr::instance()->start(), 0);
        CertsMgr::instance()->saveCertificate(QUrl(secureOrigin), QSslCertificate(secure.certificatePem()));
        Account saved = stored;
        saved.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(shared.port()));
        QVERIFY(configMsg::instance()->saveAccount(saved));

        QProcess *driver = startDriver();
        startServing(driver);
        // Again while the library's first head reply drops a listing that came before it.
        int code = -1;
        QVERIFY(waitFor([&] { return entryNames(AppMgr::requestAllRepoFiles(kLib, "/moved", &code)) == QStringList{"m.txt"}; }));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);

        QVERIFY(!secure.requests().isEmpty());
        for (const RecordedRequest &request : secure.requests())
            QCOMPARE(request.token, stored.token);
        QVERIFY(secure.signatureErrors().isEmpty());
    }

    // With http_proxy set, an upload's chunk goes to the proxy as the other
    // requests do, as a request in plain, not through a tunnel to the
    // server's plain port (which proxies commonly refuse).
    void uploadGoesThroughTheProxyAsAPlainRequest()
    {
        ProxyThread proxy;
        Account saved = stored;
        // Qt asks no proxy for a loopback address; this one reaches the server all the same.
        saved.url = QUrl(QStringLiteral("http://0.0.0.0:%1").arg(server->port()));
        QVERIFY(configMsg::instance()->saveAccount(saved));
        QProcessEnvironment environment;
        environment.insert("http_proxy", proxy.address());
        environment.insert("https_proxy", QString());
        environment.insert("no_proxy", QString());

        QProcess *driver = startDriver(environment);
        startServing(driver);
        const QString item = "/proxied/p.txt";
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(item) + "|32|0"), QByteArray("s_ok"));
        QVERIFY(writeThroughDrive(docs(item), "through the proxy"));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));
        QVERIFY2(waitFor([&] { return serverContent(item) == "through the proxy"; }), qPrintable(serverContent(item)));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);

        const QStringList lines = proxy.asked();
        const QString chunk = QStringLiteral("POST http://0.0.0.0:%1/transfer/up/").arg(server->port());
        QVERIFY2(!lines.filter(chunk).isEmpty(), qPrintable(lines.join('\n')));
        QVERIFY2(lines.filter("CONNECT").isEmpty(), qPrintable(lines.join('\n')));
    }

    // Listings sent on to a server (or anyone on the path) that shows a new
    // self-signed certificate at every handshake: each meets another one, and
    // all wait for the one question about that server; none opens inside it.
    void oneCertificateQuestionAtATime()
    {
        FakeServerOptions options = serverOptions();
        options.https = true;
        options.certificatePerHandshake = true;
        FakeServer changing(options);
        QVERIFY(changing.start() != 0);
        QProcess *driver = startDriver();
        startServing(driver);
        server->addFault(FaultRule::moveTo("/api2/repos/" + kLib + "/dir/", changing.url().toString(), 302));
        const int before = dailylog::lines(configDir()).size();
        const auto logged = [&](const QString &text) {
            return dailylog::lines(configDir()).mid(before).filter(text).size();
        };

        // Each sent once the last one waits, so that it makes a handshake of
        // its own rather than fail behind the last one's.
        std::vector<std::unique_ptr<rawpeer::Burst>> peers;
        for (int i = 1; i <= 3; ++i) {
            peers.push_back(std::make_unique<rawpeer::Burst>(
                bridgePort, 1, frameOf("getAllRepoFiles|" + kLib + "|/wait" + QString::number(i))));
            QVERIFY(waitFor([&] { return logged("waits for its server's certificate to be trusted") >= i; }));
        }
        QCOMPARE(logged("request ssl error for"), 3);
        QCOMPARE(logged("SslErrors = "), 1);
        QVERIFY(terminate(driver));
        QVERIFY(changing.requests().isEmpty());
    }

    // Peers that ask for large blocks of a cached file and take nothing of
    // the replies leave the blocks in the file, not in the program: its
    // private memory stays far below what they asked for, a listing is
    // answered meanwhile, and each peer gets its whole block once it reads.
    void unreadReplyBlocksStayInTheFile()
    {
        const int peers = 12;
        const int block = 48 << 20;
        const int offset = 4096;
        const QByteArray content = patterned(offset + block);
        DriveFixture::writeLocal(cached("/hog/big.bin"), content);
        server->model().writeFile(kLib, "/hog/listed.txt", "listed", T);
        QProcess *driver = startDriver();
        startServing(driver);
        const QString served = QStringLiteral("*********************************readFile");
        const int servedBefore = loggedLines(served);
        const qint64 before = processmemory::privateKiB(driver->processId());
        QVERIFY(before > 0);

        const QByteArray ask =
            wire::request(QStringLiteral("readFile|%1|%2|%3").arg(block).arg(offset).arg(docs("/hog/big.bin")));
        std::vector<int> readers;
        for (int i = 0; i < peers; ++i) {
            readers.push_back(rawpeer::connectIdle(bridgePort));
            QVERIFY(readers.back() >= 0 && sendAll(readers.back(), ask));
        }
        QVERIFY(waitFor([&] { return loggedLines(served) >= servedBefore + peers; }));
        int code = -1;
        const std::vector<ListFilesInfo> listed = AppMgr::requestAllRepoFiles(kLib, "/hog", &code);
        QCOMPARE(code, 0);
        QVERIFY(std::any_of(listed.cbegin(), listed.cend(), [](const ListFilesInfo &entry) {
            return entry.name == "listed.txt";
        }));
        const qint64 grown = processmemory::privateKiB(driver->processId()) - before;
        const qint64 asked = qint64(peers) * block / 1024;
        QVERIFY2(grown < asked / 4, qPrintable(QStringLiteral("%1 KiB more for %2 KiB asked").arg(grown).arg(asked)));

        QByteArray head(4, '\0');
        qToLittleEndian<qint32>(8 + block, head.data());
        head += wire::i32(block) + wire::i32(block);
        for (const int fd : readers) {
            QVERIFY(receivesExactly(fd, head));
            QVERIFY(receivesExactly(fd, QByteArray::fromRawData(content.constData() + offset, block)));
            ::close(fd);
        }
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // Large written blocks share the bridge's budget. Two peers that
    // announce the largest blocks and send nothing more hold it all until
    // their frames' time runs out; a block that comes meanwhile waits unread
    // for its turn and is served then, its data written whole.
    void writtenBlockBeyondTheBudgetWaitsItsTurn()
    {
        DriveFixture::writeLocal(cached("/w/late.bin"), "");
        QProcess *driver = startDriver();
        startServing(driver);
        const QString begun = QStringLiteral("frame stalled, waiting on until its time is over; state: QAbstractSocket::ConnectedState");
        const int begunBefore = loggedLines(begun);
        QByteArray largest(4, '\0');
        qToLittleEndian<qint32>(AppMgr::kMaxFrameBody, largest.data());
        int holders[2];
        for (int &fd : holders) {
            fd = rawpeer::connectIdle(bridgePort);
            QVERIFY(fd >= 0 && sendAll(fd, largest + "x"));
        }
        QVERIFY(waitFor([&] { return loggedLines(begun) >= begunBefore + 2; }));

        const QByteArray data = patterned(256 << 10);
        const QByteArray late =
            wire::request(QStringLiteral("writeFile|%1|0|%2").arg(data.size()).arg(docs("/w/late.bin")), data);
        const int lateFd = rawpeer::connectIdle(bridgePort);
        QVERIFY(lateFd >= 0 && sendAll(lateFd, late));
        QVERIFY(receivesExactly(lateFd, wire::frame(wire::i32(data.size()))));
        ::close(lateFd);
        QVERIFY(fileContent(cached("/w/late.bin")) == data);
        for (const int fd : holders) {
            QVERIFY(waitFor([&] { return rawpeer::closedFarEnd(fd); }));
            ::close(fd);
        }
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // Two peers wait for listings that the server keeps: each is answered
    // by its own deadline, the one that asked first first, however the
    // later one's wait goes on.
    void slowListingsAreAnsweredInTheOrderTheyAsked()
    {
        QProcessEnvironment environment;
        environment.insert("TOVRIN_ANSWER_WITHIN_MS", "4000");
        QProcess *driver = startDriver(environment);
        startServing(driver);
        const QString listings = "/api2/repos/" + kLib + "/dir/";
        server->addFault(FaultRule::hold(listings));
        const int before = server->requestsTo(listings).size();
        const int first = rawpeer::connectIdle(bridgePort);
        QVERIFY(first >= 0 && sendAll(first, frameOf("getAllRepoFiles|" + kLib + "|/slow1")));
        QVERIFY(waitFor([&] { return server->requestsTo(listings).size() == before + 1; }));
        // The later peer asks half a deadline later, as a user's second window
        // would: deadlines that ran out together could be answered in either order.
        QTest::qWait(2000);
        const int second = rawpeer::connectIdle(bridgePort);
        QVERIFY(second >= 0 && sendAll(second, frameOf("getAllRepoFiles|" + kLib + "|/slow2")));
        QVERIFY(waitFor([&] { return server->requestsTo(listings).size() == before + 2; }));
        // Once the later one has its answer, the earlier one has had its own:
        // an earlier answer still missing then would be held up by the later
        // one's wait. Nothing here depends on how fast either comes.
        pollfd later = {second, POLLIN, 0};
        QVERIFY(::poll(&later, 1, kTimeoutMs) > 0);
        pollfd earlier = {first, POLLIN, 0};
        QCOMPARE(::poll(&earlier, 1, 0), 1);
        // No answer came in time: code 0 and the local items, none here.
        const QByteArray noAnswer = wire::frame(wire::i32(0) + wire::i32(0));
        QVERIFY(receivesExactly(first, noAnswer));
        QVERIFY(receivesExactly(second, noAnswer));
        ::close(first);
        ::close(second);
        server->clearFaults();
        server->releaseHeld();
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // Listings that come with a large payload, sent while the server is slow
    // to list, hold no more than the bridge's budget: a payload on any
    // command but a written block is refused, the connection closed.
    void payloadsOfListingsAreNotHeld()
    {
        QProcess *driver = startDriver();
        startServing(driver);
        const QString listings = "/api2/repos/" + kLib + "/dir/";
        server->addFault(FaultRule::hold(listings));
        const int before = server->requestsTo(listings).size();
        const QByteArray frame = wire::request("getAllRepoFiles|" + kLib + "|/x", QByteArray(60 << 20, 'p'));
        std::vector<std::future<bool>> peers;
        for (int i = 0; i < 30; ++i) {
            peers.push_back(std::async(std::launch::async, [&] {
                const int fd = rawpeer::connectIdle(bridgePort);
                sendAll(fd, frame);
                const bool refused = waitFor([&] { return rawpeer::closedFarEnd(fd); }, kTimeoutMs);
                ::close(fd);
                return refused;
            }));
        }
        qint64 largestKiB = 0;
        const auto allDone = [&] {
            largestKiB = qMax(largestKiB, processmemory::privateKiB(driver->processId()));
            return std::all_of(peers.begin(), peers.end(), [](std::future<bool> &peer) {
                return peer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
        };
        QVERIFY(waitFor(allDone, 4 * kTimeoutMs));
        for (std::future<bool> &peer : peers)
            QVERIFY(peer.get());
        if (memoryFiguresAreTheProgramsOwn())
            QVERIFY2(largestKiB < 300 * 1024, qPrintable(QString::number(largestKiB)));
        QCOMPARE(server->requestsTo(listings).size(), before);
        server->clearFaults();
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // Connections that only announce the largest frames, more than the
    // bridge has places, keep no other peer out: one whose frame waits for
    // room gives its place up. The frames' own time is far beyond the wait
    // for the answer here, so that no frame dropped for its time makes room.
    void stuckHeadsGiveWayToANewListing()
    {
        QProcessEnvironment slowFrames;
        slowFrames.insert("TOVRIN_FRAME_WITHIN_MS", "600000");
        QProcess *driver = startDriver(slowFrames);
        startServing(driver);
        QByteArray largest(4, '\0');
        qToLittleEndian<qint32>(AppMgr::kMaxFrameBody, largest.data());
        std::vector<int> stuck;
        for (int i = 0; i < 300; ++i) {
            stuck.push_back(rawpeer::connectIdle(bridgePort));
            QVERIFY(stuck.back() >= 0 && sendAll(stuck.back(), largest));
        }
        const int peer = rawpeer::connectIdle(bridgePort);
        QVERIFY(peer >= 0 && sendAll(peer, frameOf("getAllRepoFiles|" + kLib + "|/")));
        pollfd answer{peer, POLLIN, 0};
        QCOMPARE(::poll(&answer, 1, kTimeoutMs), 1);
        int code = -1;
        QByteArray reply(1 << 16, '\0');
        const ssize_t got = ::recv(peer, reply.data(), size_t(reply.size()), 0);
        QVERIFY(got > 4);
        AppMgr::unpackFileList(reply.mid(4, int(got) - 4), &code);
        QCOMPARE(code, 0);
        ::close(peer);
        for (const int fd : stuck)
            ::close(fd);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    void secondCopyOpensTheDriveAndEnds()
    {
        QProcess *first = startDriver();
        QVERIFY(bridgeListens(bridgePort, *first));
        QProcess *second = startDriver();
        QVERIFY(ended(second));
        expectCleanExit(second, 255); // -1
        const QString output = errorOutput(*second);
        QVERIFY2(output.contains(kDriveOpened), qPrintable(output));
        QVERIFY(!output.contains("socketRunning()"));
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(terminate(first));
        expectCleanExit(first, 0);
    }

private:
    void unansweredChunkGivesWayToALaterUpload(bool askedWhileWaiting)
    {
        const QString item = askedWhileWaiting ? "/silent/during.txt" : "/silent/after.txt";
        FaultRule silent = FaultRule::silence("/transfer/up/", FaultRule::Match::Prefix);
        silent.times = 1;
        server->addFault(silent);
        server->clearRequests();
        const QString aborted = QStringLiteral("no answer %1 ms after the transfer was sent, aborted").arg(kTimeoutMs);
        const int abortedBefore = loggedLines(aborted);
        QProcessEnvironment environment;
        environment.insert("TOVRIN_UPLOAD_ANSWER_MS", QString::number(kTimeoutMs));
        QProcess *driver = startDriver(environment);
        startServing(driver);
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(item) + "|32|0"), QByteArray("s_ok"));
        QVERIFY(writeThroughDrive(docs(item), "first version"));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] {
            for (const RecordedRequest &request : server->requests()) {
                if (request.path.startsWith("/transfer/up/"))
                    return true;
            }
            return false;
        }));

        QVERIFY(writeThroughDrive(docs(item), "second version"));
        // Past the answer time first.
        const int pastAnswerTime = 2 * kTimeoutMs;
        if (!askedWhileWaiting)
            QVERIFY(waitFor([&] { return pathStatus(docs(item)) != STATUS_UPLOADING; }, pastAnswerTime));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));
        QVERIFY2(waitFor([&] { return serverContent(item) == "second version"; }, pastAnswerTime),
                 qPrintable(serverContent(item)));
        QVERIFY(waitFor([&] { return pathStatus(docs(item)) == STATUS_SYNCED; }));
        QVERIFY(terminate(driver));
        QCOMPARE(loggedLines(aborted), abortedBefore + 1);
    }
};

TOVRIN_TEST_MAIN(TestDriveProcess)
#include "tst_driveprocess.moc"
