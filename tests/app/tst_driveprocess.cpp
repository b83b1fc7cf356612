// The built program serving the drive: it starts with the account that a
// real login against the fake server stored in this test's private HOME,
// and is spoken to only over the bridge, with the product's bridge client,
// as the shell extension would. Then it is ended with SIGTERM and its cache,
// the server's model and its log are looked at.

#include "api/requests/login-request.h"
#include "common/dailylog.h"
#include "common/filemode.h"
#include "common/driverprocess.h"
#include "common/drivefixture.h"
#include "common/rawpeer.h"
#include "common/testmain.h"
#include "file/path-status.h"
#include "mgr/appmgr.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "view/loginpage.h"

#include <QDir>
#include <QProcess>
#include <QtEndian>

#include <csignal>
#include <future>
#include <memory>
#include <sys/stat.h>

using namespace drivefixture;
using namespace driverprocess;

namespace {

const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const qint64 T = 1600000000;
const QString kDriveOpened =
    QStringLiteral("shell open: ::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}");

QString configDir()
{
    return QDir::homePath() + QStringLiteral("/.quendel");
}

QString docs(const QString &path)
{
    return drive("/My Repositories/Docs" + path);
}

QByteArray patterned(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 13 + i / 509) & 0xFF);
    return data;
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Waits, serving nothing but the fake server's own threads, until done().
bool waitFor(const std::function<bool()> &done, int timeoutMs = kTimeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

int pathStatus(const QString &drivePath)
{
    PathInfo info;
    AppMgr::requestPathInfo(drivePath, &info);
    return info.status;
}

// Writes content over the drive file from its start, as the shell extension would.
bool writeThroughDrive(const QString &drivePath, const QByteArray &content)
{
    return AppMgr::requestWriteFile(content.constData(), quint64(content.size()), 0, drivePath) == content.size();
}

// The preloaded library's control file: what the cache's file system refuses.
void refuseUserAttributes(const QString &control, const QByteArray &error)
{
    QFile file(control);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(error);
}

// Reads a drive file from its start over the bridge, as the shell extension
// does while it downloads, until size bytes came, a read failed or the time
// ran out; what came, with "<failed>" after a failed read.
QByteArray readWhole(const QString &drivePath, int size, int timeoutMs = 15000)
{
    QByteArray assembled;
    QByteArray block(65536, '\0');
    waitFor(
        [&] {
            const int got = AppMgr::requestReadFile(block.data(), quint64(block.size()), quint64(assembled.size()),
                                                    drivePath);
            if (got < 0)
                assembled += "<failed>";
            else
                assembled += block.left(got);
            return got < 0 || assembled.size() >= size;
        },
        timeoutMs);
    return assembled;
}

} // namespace

class TestDriveProcess : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    Account stored;
    quint16 bridgePort = 0;
    QList<QProcess *> started;

    QString cached(const QString &path) const
    {
        return SettingMg::instance()->fileDataDir() + "/" + QString::number(stored.user_id) + "/" + kLib + path;
    }

    // The control file of the preloaded stand-in for a file system without
    // user attributes (or without room for them).
    QString attributeControl() const { return QDir::homePath() + QStringLiteral("/xattr-fault"); }

    QString serverContent(const QString &path) const
    {
        return QString::fromUtf8(server->model().fileContent(kLib, path).value_or("<none>"));
    }

    QStringList partialFiles() const
    {
        return QDir(SettingMg::instance()->tmpDataDir()).entryList({"*.partial"}, QDir::Files);
    }

    // With the stand-in preloaded, the program sees its cache on a file system
    // that refuses user attributes as the control file says.
    QProcess *startDriverWithAttributeFaults()
    {
        refuseUserAttributes(attributeControl(), "");
        QProcessEnvironment environment;
        environment.insert("LD_PRELOAD", qEnvironmentVariable("TOVRIN_XATTR_FAULT_LIB"));
        environment.insert("TOVRIN_XATTR_FAULT", attributeControl());
        // The sanitizers' runtime would want to be loaded first.
        environment.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        return startDriver(environment);
    }

    QProcess *startDriver(const QProcessEnvironment &extra = QProcessEnvironment())
    {
        auto *driver = new QProcess(this);
        // English texts: the drive's folder names are compared below.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(extra);
        driver->setProcessEnvironment(environment);
        started << driver;
        driver->start(qEnvironmentVariable("TOVRIN_DRIVER"), QStringList());
        driver->waitForStarted(kTimeoutMs);
        return driver;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(qEnvironmentVariable("TOVRIN_DRIVER")).isExecutable(), "TOVRIN_DRIVER names no program");
        // Both sides read the settings shared with the server from the source tree.
        server = std::make_unique<FakeServer>(serverOptions());
        FakeModel &model = server->model();
        model.addLibrary(library(kLib, "Docs"));
        model.writeFile(kLib, "/r/a.txt", "server a", T);
        model.writeFile(kLib, "/r/b.txt", "server b", T);
        model.writeFile(kLib, "/big.bin", patterned(700000), T);
        model.makeFolder(kLib, "/m");
        QVERIFY(server->start() != 0);

        // A real login, stored as the login page stores it.
        QVERIFY(configMsg::instance()->initDirsAndDb());
        SettingMg::instance()->init();
        const FakeServerOptions options = server->options();
        LoginRequest login(server->url(), options.userName, options.password, LoginPage::computerName(),
                           SettingMg::instance()->driveId(), QString(), QString(), QString());
        bool loggedIn = false;
        connect(&login, &LoginRequest::success, this, [&](Account &account) {
            account.url = server->url();
            stored = account;
            loggedIn = configMsg::instance()->saveAccount(stored);
        });
        login.send();
        QVERIFY(waitFor([&] { return loggedIn; }, 10000));

        bridgePort = freePort();
        SettingMg::instance()->setBridgePort(bridgePort); // the driver's and this client's
    }

    void cleanup()
    {
        endAll(started);
        server->clearFaults();
        SettingMg::instance()->setCachePath(configDir());
    }

    // Started and logged in with the stored account: the drive lists the library.
    void startServing(QProcess *driver)
    {
        QVERIFY(bridgeListens(bridgePort, *driver));
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));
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
    // while it waited, or one asked for afterwards, reaches the server.
    void unansweredChunkGivesWayToALaterUpload_data()
    {
        QTest::addColumn<bool>("askedWhileWaiting");
        QTest::newRow("asked again while the answer is awaited") << true;
        QTest::newRow("asked again after the chunk failed") << false;
    }

    void unansweredChunkGivesWayToALaterUpload()
    {
        QFETCH(bool, askedWhileWaiting);
        const QString item = askedWhileWaiting ? "/silent/during.txt" : "/silent/after.txt";
        FaultRule silent = FaultRule::silence("/transfer/up/", FaultRule::Match::Prefix);
        silent.times = 1;
        server->addFault(silent);
        server->clearRequests();
        QProcessEnvironment environment;
        environment.insert("TOVRIN_UPLOAD_ANSWER_MS", "3000");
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
        if (!askedWhileWaiting)
            QVERIFY(waitFor([&] { return pathStatus(docs(item)) != STATUS_UPLOADING; }));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));
        QVERIFY2(waitFor([&] { return serverContent(item) == "second version"; }), qPrintable(serverContent(item)));
        QVERIFY(waitFor([&] { return pathStatus(docs(item)) == STATUS_SYNCED; }));
        QVERIFY(terminate(driver));
        QVERIFY(dailylog::lines(configDir()).join('\n').contains("no answer 3000 ms after the transfer was sent"));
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
        QProcess *driver = startDriver();
        QVERIFY(bridgeListens(bridgePort, *driver));
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));

        QCOMPARE(readWhole(docs("/long/" + fits), 4), QByteArray("fits"));
        QVERIFY(waitFor([&] { return fileContent(cached("/long/" + fits)) == "fits"; }));
        server->clearRequests();
        for (int read = 0; read < 3; ++read) {
            QCOMPARE(readWhole(docs("/long/" + tooLong), 10, 2000), QByteArray("<failed>"));
            QTest::qWait(250); // a scheduler tick, which would start a download
        }
        QVERIFY(server->requestsTo("/api2/repos/" + kLib + "/file/detail/").isEmpty());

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
        // The data comes slowly, so that the download can be seen running.
        server->addFault(FaultRule::trickle("/transfer/down/", 65536, 40, FaultRule::Match::Prefix));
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
        QByteArray assembled;
        QByteArray block(65536, '\0');
        bool sawDownloading = false;
        QVERIFY(waitFor([&] {
            const int got = AppMgr::requestReadFile(block.data(), quint64(block.size()), quint64(assembled.size()),
                                                    docs("/big.bin"));
            if (got < 0)
                return true;
            assembled += block.left(got);
            PathInfo info;
            AppMgr::requestPathInfo(docs("/big.bin"), &info);
            sawDownloading = sawDownloading || info.status == STATUS_DOWNLOADING;
            return assembled.size() >= big.size();
        }));
        QVERIFY(assembled == big);
        QVERIFY(sawDownloading);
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

    // A cache on a file system without user attributes (vfat, NFSv3, older
    // tmpfs, many FUSE mounts): transfers end and report, and every edit of
    // a file goes to the server.
    void transfersEndWhereTheCacheKeepsNoUserAttributes()
    {
        server->model().writeFile(kLib, "/na/d.txt", "from the server", T);
        QProcess *driver = startDriverWithAttributeFaults();
        refuseUserAttributes(attributeControl(), "EOPNOTSUPP");
        startServing(driver);

        QCOMPARE(readWhole(docs("/na/d.txt"), 15), QByteArray("from the server"));
        QVERIFY(waitFor([&] { return pathStatus(docs("/na/d.txt")) != STATUS_DOWNLOADING; }));
        // Each longer than the last: a write from the start keeps what lies beyond it.
        for (const QByteArray &edit : {QByteArray("the first edit here"), QByteArray("and the second edit here")}) {
            QVERIFY(writeThroughDrive(docs("/na/d.txt"), edit));
            QCOMPARE(AppMgr::requestMsg("upload|" + docs("/na/d.txt")), QByteArray("s_ok"));
            QVERIFY2(waitFor([&] { return serverContent("/na/d.txt") == edit; }), qPrintable(serverContent("/na/d.txt")));
            QVERIFY(waitFor([&] { return pathStatus(docs("/na/d.txt")) != STATUS_UPLOADING; }));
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

    // A cache root written with a trailing or doubled separator, outside the
    // configuration folder: transfers work, the root is made private, and a
    // drive path with a doubled separator names the same file.
    void cacheRootWrittenWithSeparators()
    {
        const QString root = QDir::homePath() + "/elsewhere/cache";
        SettingMg::instance()->setCachePath(QDir::homePath() + "/elsewhere//cache/");
        server->model().writeFile(kLib, "/c/get.txt", "got it", T);
        server->addFault(FaultRule::delay("/api2/repos/" + kLib + "/file/detail/", 1000));
        QProcess *driver = startDriver();
        startServing(driver);

        QCOMPARE(AppMgr::requestMsg("download|" + docs("/c/get.txt")), QByteArray("s_ok"));
        QCOMPARE(AppMgr::requestMsg("download|" + docs("/c//get.txt")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return fileContent(root + "/file_data/" + QString::number(stored.user_id) + "/" + kLib
                                                 + "/c/get.txt")
                                     == "got it"; }));
        QVERIFY(waitFor([&] { return pathStatus(docs("/c/get.txt")) == STATUS_SYNCED; }));
        int details = 0;
        for (const RecordedRequest &request : server->requestsTo("/api2/repos/" + kLib + "/file/detail/"))
            details += request.queryValue("p").endsWith("/get.txt") ? 1 : 0;
        QCOMPARE(details, 1);

        server->clearFaults();
        QVERIFY(AppMgr::requestMsg("creatFile|" + docs("/c/put.txt") + "|32|0") == "s_ok");
        QVERIFY(writeThroughDrive(docs("/c/put.txt"), "put it"));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs("/c/put.txt")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return serverContent("/c/put.txt") == "put it"; }));
        QCOMPARE(testenv::fileMode(root), 0700);
        QVERIFY(terminate(driver));
    }

    // Removing or renaming an item whose download runs stops that download
    // and drops its partial file: the old name never comes back.
    void removedOrRenamedItemStaysGone_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("item"); // removed or renamed
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("file removed") << "removeFile|%1" << "/g1/big.bin" << QStringList{};
        QTest::newRow("file renamed") << "renameFile|%1|new.bin" << "/g2/big.bin" << QStringList{"new.bin"};
        QTest::newRow("folder removed") << "removeFile|%1" << "/g3/sub" << QStringList{};
        QTest::newRow("file moved") << "moveFile|%1&|" + docs("/m") + "|0" << "/g4/big.bin" << QStringList{};
        QTest::newRow("folder moved") << "moveFile|%1&|" + docs("/m") + "|0" << "/g5/sub" << QStringList{};
    }

    void removedOrRenamedItemStaysGone()
    {
        QFETCH(QString, command);
        QFETCH(QString, item);
        QFETCH(QStringList, listed);
        const QString file = item.endsWith(".bin") ? item : item + "/big.bin";
        const QString folder = item.section('/', 0, -2);
        server->model().writeFile(kLib, file, patterned(700000), T);
        // Slow enough to be under way when the command comes.
        server->addFault(FaultRule::trickle("/transfer/down/", 65536, 100, FaultRule::Match::Prefix));
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(AppMgr::requestMsg("download|" + docs(file)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return !partialFiles().isEmpty(); }));

        QCOMPARE(AppMgr::requestMsg(command.arg(docs(item))), QByteArray("s_ok"));
        QCOMPARE(partialFiles(), QStringList());
        QVERIFY(!QFileInfo::exists(cached(file)));
        // Longer than the rest of the download would have taken.
        QTest::qWait(1500);
        QVERIFY(!QFileInfo::exists(cached(file)));
        QCOMPARE(partialFiles(), QStringList());
        int code = -1;
        QCOMPARE(entryNames(AppMgr::requestAllRepoFiles(kLib, folder, &code)), listed);
        QVERIFY(terminate(driver));
    }

    // The drive serves other requests while a remove or rename waits for the
    // server: a read of the item meanwhile starts no download that outlives
    // the command and brings the old name back.
    void itemReadWhileItGoesStaysGone_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("endpoint"); // of the change, held back a while
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("remove") << "removeFile|%1" << "fileops/delete/" << QStringList{};
        QTest::newRow("rename") << "renameFile|%1|new.bin" << "file/" << QStringList{"new.bin"};
    }

    void itemReadWhileItGoesStaysGone()
    {
        QFETCH(QString, command);
        QFETCH(QString, endpoint);
        QFETCH(QStringList, listed);
        const QString folder = "/during-" + QString::fromLatin1(QTest::currentDataTag());
        const QString file = folder + "/big.bin";
        server->model().writeFile(kLib, file, patterned(700000), T);
        server->addFault(FaultRule::trickle("/transfer/down/", 65536, 100, FaultRule::Match::Prefix));
        const QString change = "/api2/repos/" + kLib + "/" + endpoint;
        FaultRule held = FaultRule::delay(change, 800);
        held.method = "POST";
        server->addFault(held);
        QProcess *driver = startDriver();
        startServing(driver);

        auto changing = std::async(std::launch::async, [&] { return AppMgr::requestMsg(command.arg(docs(file))); });
        const auto sent = [&](const QString &path, const QString &method) {
            for (const RecordedRequest &request : server->requests()) {
                if (request.path.startsWith(path) && request.method == method)
                    return true;
            }
            return false;
        };
        QVERIFY(waitFor([&] { return sent(change, "POST"); }));
        char block[16];
        QVERIFY(AppMgr::requestReadFile(block, sizeof(block), 0, docs(file)) <= 0);
        QVERIFY(changing.wait_for(std::chrono::seconds(0)) == std::future_status::timeout);
        // Time for a download, had one started, to get its address before the
        // server changes the item.
        waitFor([&] { return sent("/transfer/down/", "GET"); }, 700);
        QCOMPARE(changing.get(), QByteArray("s_ok"));

        // Over one way or the other: the partial file is gone.
        QVERIFY(waitFor([&] { return partialFiles().isEmpty(); }));
        QVERIFY(!QFileInfo::exists(cached(file)));
        int code = -1;
        QCOMPARE(entryNames(AppMgr::requestAllRepoFiles(kLib, folder, &code)), listed);
        QVERIFY(terminate(driver));
    }

    // Names may hold "|" and "&", which also join a command's fields and a
    // copy's sources: a command on such an item acts on it or on nothing,
    // never on the sibling that the name's first part names.
    void separatorsInNamesNeverReachASibling()
    {
        FakeModel &model = server->model();
        model.writeFile(kLib, "/s/a", "server a", T);
        model.writeFile(kLib, "/s/a|b.txt", "server a|b", T);
        model.writeFile(kLib, "/s/k", "server k", T);
        model.writeFile(kLib, "/s/k&m.txt", "server k&m", T);
        model.writeFile(kLib, "/s/k&", "server k&", T);
        model.writeFile(kLib, "/s/d/x.txt", "in d", T);
        model.writeFile(kLib, "/s/d&/z.txt", "in d&", T);
        model.writeFile(kLib, "/s/d|e/y.txt", "in d|e", T);
        model.makeFolder(kLib, "/t");
        QProcess *driver = startDriver();
        QVERIFY(bridgeListens(bridgePort, *driver));
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));

        int code = -1;
        QCOMPARE(entryNames(AppMgr::requestAllRepoFiles(kLib, "/s/d|e", &code)), QStringList{"y.txt"});
        QCOMPARE(code, 0);
        QCOMPARE(readWhole(docs("/s/a"), 8), QByteArray("server a"));
        QCOMPARE(readWhole(docs("/s/a|b.txt"), 10), QByteArray("server a|b"));

        QCOMPARE(AppMgr::requestWriteFile("WRITTEN", 7, 0, docs("/s/a|b.txt")), 7);
        QCOMPARE(AppMgr::requestMsg("upload|" + docs("/s/a|b.txt")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return model.fileContent(kLib, "/s/a|b.txt").value_or("") == "WRITTENa|b"; }));

        // Fields that a "|" in the path makes ambiguous: refused, nothing touched.
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs("/s/new|x.txt") + "|32|0"), QByteArray("s_fail"));
        QCOMPARE(AppMgr::requestMsg("renameFile|" + docs("/s/a|b.txt") + "|c.txt"), QByteArray("s_fail"));
        for (const QString &source : QStringList{"/s/k&m.txt", "/s/k&", "/s/d&/z.txt"})
            QCOMPARE(AppMgr::requestMsg("moveFile|" + docs(source) + "&|" + docs("/t") + "|0"), QByteArray("s_fail"));
        QVERIFY(!QFileInfo::exists(cached("/s/new")));
        QVERIFY(model.exists(kLib, "/s/k"));
        QVERIFY(model.exists(kLib, "/s/k&m.txt"));
        QVERIFY(!model.exists(kLib, "/t/k"));
        QVERIFY(model.exists(kLib, "/s/d/x.txt"));
        QVERIFY(!model.exists(kLib, "/t/d"));

        QCOMPARE(AppMgr::requestMsg("removeFile|" + docs("/s/a|b.txt")), QByteArray("s_ok"));
        QVERIFY(!model.exists(kLib, "/s/a|b.txt"));
        QVERIFY(!QFileInfo::exists(cached("/s/a|b.txt")));
        QCOMPARE(model.fileContent(kLib, "/s/a").value_or(""), QByteArray("server a"));
        QCOMPARE(fileContent(cached("/s/a")), QByteArray("server a"));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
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
        QByteArray frameBytes = AppMgr::packRequest(QStringLiteral("printLog|burst"), QByteArray());
        const qint32 length = qToLittleEndian<qint32>(frameBytes.size());
        frameBytes.prepend(reinterpret_cast<const char *>(&length), 4);
        ::kill(pid_t(driver->processId()), SIGSTOP);
        rawpeer::Burst burst(bridgePort, peers, frameBytes);
        ::kill(pid_t(driver->processId()), SIGCONT);
        QVERIFY(burst.sent());
        const QByteArray answer = QByteArray::fromHex("04000000") + "s_ok";
        QVERIFY(waitFor([&] { return burst.readAnswers(answer.size(), hangUp); }, 20000));
        QCOMPARE(burst.resets(), 0);
        QCOMPARE(burst.answered(answer), peers);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    void secondCopyOpensTheDriveAndEnds()
    {
        QProcess *first = startDriver();
        QVERIFY(bridgeListens(bridgePort, *first));
        QProcess *second = startDriver();
        QVERIFY(second->waitForFinished(kTimeoutMs));
        expectCleanExit(second, 255); // -1
        const QString output = QString::fromLocal8Bit(second->readAllStandardError());
        QVERIFY2(output.contains(kDriveOpened), qPrintable(output));
        QVERIFY(!output.contains("socketRunning()"));
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(terminate(first));
        expectCleanExit(first, 0);
    }
};

TOVRIN_TEST_MAIN(TestDriveProcess)
#include "tst_driveprocess.moc"
