// The built program serving the drive: it starts with the account that a
// real login against the fake server stored in this test's private HOME,
// and is spoken to only over the bridge, with the product's bridge client,
// as the shell extension would. Then it is ended with SIGTERM and its cache,
// the server's model and its log are looked at.

#include "api/requests/login-request.h"
#include "certs-mgr.h"
#include "common/dailylog.h"
#include "common/filemode.h"
#include "common/driverprocess.h"
#include "common/drivefixture.h"
#include "common/processmemory.h"
#include "common/rawpeer.h"
#include "common/sharedport.h"
#include "common/sqlitefile.h"
#include "common/testmain.h"
#include "file/listing-error-cache.h"
#include "common/wirebytes.h"
#include "file/path-status.h"
#include "mgr/appmgr.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "view/loginpage.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/socket.h>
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

// An item's change flags and status as path information gives them, and its
// status in its folder's listing.
QString statusText(const QString &folder, const QString &name)
{
    PathInfo info;
    AppMgr::requestPathInfo(drive("/My Repositories/Docs" + folder + "/" + name), &info);
    int code = -1;
    int listed = 0;
    for (const ListFilesInfo &entry : AppMgr::requestAllRepoFiles(kLib, folder, &code)) {
        if (entry.name == name)
            listed = entry.status;
    }
    return QString("remote %1 local %2 status %3 listed %4")
        .arg(info.remote_changed)
        .arg(info.local_changed)
        .arg(info.status)
        .arg(listed);
}

const QString kSynced = QStringLiteral("remote 0 local 0 status 6 listed 6");
const QString kChangedHere = QStringLiteral("remote 0 local 1 status 3 listed 3");

// Writes content over the drive file from its start, as the shell extension would.
bool writeThroughDrive(const QString &drivePath, const QByteArray &content)
{
    return AppMgr::requestWriteFile(content.constData(), quint64(content.size()), 0, drivePath) == content.size();
}

// A request frame as it goes on the wire, length first.
QByteArray frameOf(const QString &commandLine)
{
    QByteArray frame = AppMgr::packRequest(commandLine, QByteArray());
    const qint32 length = qToLittleEndian<qint32>(frame.size());
    frame.prepend(reinterpret_cast<const char *>(&length), 4);
    return frame;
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

bool sendAll(int fd, const QByteArray &data)
{
    return rawpeer::sendAll(fd, data.constData(), size_t(data.size()));
}

// True when the next bytes from fd are exactly expected; compared as they
// come, so that a large reply is never held whole.
bool receivesExactly(int fd, const QByteArray &expected)
{
    QByteArray buffer(1 << 20, '\0');
    for (qint64 at = 0; at < expected.size();) {
        const ssize_t got = ::recv(fd, buffer.data(), size_t(qMin<qint64>(buffer.size(), expected.size() - at)), 0);
        if (got <= 0 || std::memcmp(buffer.constData(), expected.constData() + at, size_t(got)) != 0)
            return false;
        at += got;
    }
    return true;
}

// Lines of the program's log that end with text.
int loggedLines(const QString &text)
{
    int count = 0;
    for (const QString &line : dailylog::lines(configDir()))
        count += line.endsWith(text) ? 1 : 0;
    return count;
}

} // namespace

class TestDriveProcess : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    Account stored;
    quint16 bridgePort = 0;
    QList<QProcess *> started;
    QStringList addedLibraries; // by a test, gone after it

    // A group library beside Docs, which stays the only one of its type folder.
    void addGroupLibrary(const QString &id, const QString &name)
    {
        server->model().addLibrary(library(id, name, 2));
        addedLibraries << id;
    }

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

    // A test that relies on the stand-in must not pass without it (run
    // outside CTest, say, with its variable unset): true once the program has
    // it loaded.
    static bool attributeFaultsLoaded(const QProcess *driver)
    {
        const QString library = QFileInfo(qEnvironmentVariable("TOVRIN_XATTR_FAULT_LIB")).canonicalFilePath();
        const QString maps = QStringLiteral("/proc/%1/maps").arg(driver->processId());
        return !library.isEmpty() && waitFor([&] {
            QFile file(maps);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(QFile::encodeName(library));
        });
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
        server->releaseHeld();
        SettingMg::instance()->setCachePath(configDir());
        // The next copy starts with the stored login again.
        if (configMsg::instance()->currentAccount().url != stored.url) {
            configMsg::instance()->clearAccounts();
            QVERIFY(configMsg::instance()->saveAccount(stored));
        }
        for (const QString &id : qAsConst(addedLibraries))
            server->model().removeLibrary(id);
        addedLibraries.clear();
    }

    // Started and logged in with the stored account: the drive lists the library.
    void startServing(QProcess *driver)
    {
        QVERIFY(bridgeListens(bridgePort, *driver));
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));
    }

    // How often the program's log shows that a command of this word came.
    static int commandsLogged(const QString &word)
    {
        return dailylog::lines(configDir()).filter("*********************************" + word).size();
    }

    // The requests of this kind that reached the server; answered: only those it has answered.
    int requestsSent(const QString &method, const QString &pathPrefix, bool answered = false) const
    {
        int count = 0;
        for (const RecordedRequest &request : server->requests()) {
            if (request.method == method && request.path.startsWith(pathPrefix) && (!answered || request.status != 0))
                ++count;
        }
        return count;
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
        QVERIFY2(attributeFaultsLoaded(driver), "the stand-in for the file system is not loaded");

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
        QCOMPARE(readWhole(docs(item), 15), QByteArray("from the server"));
        QVERIFY(waitFor([&] { return pathStatus(docs(item)) != STATUS_DOWNLOADING; }));
        QCOMPARE(statusText(folder, "doc.txt"), kSynced);

        const QByteArray local = QFile::encodeName(cached(item));
        if (byRename) {
            DriveFixture::writeLocal(cached(item) + ".goutputstream-1", edit);
            QCOMPARE(::rename(local + ".goutputstream-1", local.constData()), 0);
        } else {
            QFile file(cached(item));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(edit), qint64(edit.size()));
            file.close();
            const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(T), 500000000}};
            QCOMPARE(::utimensat(AT_FDCWD, local.constData(), times, 0), 0);
        }
        QCOMPARE(statusText(folder, "doc.txt"), kChangedHere);
        QVERIFY(terminate(driver));
        QCOMPARE(fileContent(cached(item)), edit);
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
        DriveFixture::writeLocal(store, QByteArray(4096, 'x'));
        server->model().writeFile(kLib, "/u/doc.txt", "from the server", T);
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(readWhole(docs("/u/doc.txt"), 15), QByteArray("from the server"));
        QVERIFY(waitFor([&] { return pathStatus(docs("/u/doc.txt")) != STATUS_DOWNLOADING; }));
        QCOMPARE(statusText("/u", "doc.txt"), kChangedHere);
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

    // While the server cannot list the item's folder, or the folder a copy or
    // move goes to, whether the item is there is unknown: a remove, rename,
    // move or copy answers s_fail and touches nothing. An item that a listing
    // showed to be local only (its folder listed, or a folder the server
    // lacks) is still removed on its own.
    void changeWithTheServerStateUnknown_data()
    {
        QTest::addColumn<QString>("command"); // %1: the item, %2: a folder of the server
        QTest::addColumn<QString>("folder"); // the item's
        // The item, besides its local copy; then listings fail, once listedFirst ("" for none) is listed.
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QString>("listedFirst");
        QTest::addColumn<QByteArray>("answer");
        const QString move = "moveFile|%1&|%2|0";
        const QString copy = "moveFile|%1&|%2|1";
        QTest::newRow("remove") << "removeFile|%1" << "/unknown1" << true << "" << QByteArray("s_fail");
        QTest::newRow("rename") << "renameFile|%1|b.txt" << "/unknown2" << true << "" << QByteArray("s_fail");
        QTest::newRow("move") << move << "/unknown3" << true << "/" << QByteArray("s_fail");
        QTest::newRow("copy") << copy << "/unknown4" << true << "/" << QByteArray("s_fail");
        QTest::newRow("move, destination") << move << "/unknown5" << true << "/unknown5" << QByteArray("s_fail");
        QTest::newRow("copy, destination") << copy << "/unknown6" << true << "/unknown6" << QByteArray("s_fail");
        QTest::newRow("local only") << "removeFile|%1" << "/unknown7" << false << "" << QByteArray("s_ok");
        QTest::newRow("local only, in a folder the server lacks")
            << "removeFile|%1" << "/unknown8/new" << false << "" << QByteArray("s_ok");
    }

    void changeWithTheServerStateUnknown()
    {
        QFETCH(QString, command);
        QFETCH(QString, folder);
        QFETCH(bool, onServer);
        QFETCH(QString, listedFirst);
        QFETCH(QByteArray, answer);
        const QString item = folder + "/a.txt";
        const QString destination = folder + "-to";
        FakeModel &model = server->model();
        model.makeFolder(kLib, folder.section('/', 0, 1));
        model.makeFolder(kLib, destination);
        if (onServer)
            model.writeFile(kLib, item, "server a", T);
        DriveFixture::writeLocal(cached(item), "local a");
        QProcess *driver = startDriver();
        startServing(driver);
        int code = -1;
        if (!listedFirst.isEmpty())
            QVERIFY(!AppMgr::requestAllRepoFiles(kLib, listedFirst, &code).empty());
        if (onServer) {
            FaultRule failing = FaultRule::answer("/api2/repos/" + kLib + "/dir/", 500, "{}");
            failing.method = "GET";
            server->addFault(failing);
        }

        QCOMPARE(AppMgr::requestMsg(command.arg(docs(item), docs(destination))), answer);
        if (answer == "s_ok") {
            QVERIFY(!QFileInfo::exists(cached(item)));
        } else {
            QCOMPARE(fileContent(cached(item)), QByteArray("local a"));
            QCOMPARE(serverContent(item), QString("server a"));
            for (const QString &elsewhere : {folder + "/b.txt", destination + "/a.txt"}) {
                QVERIFY(!model.exists(kLib, elsewhere));
                QVERIFY(!QFileInfo::exists(cached(elsewhere)));
            }
        }
        QVERIFY(terminate(driver));
    }

    // A file saved through the drive and asked up, then renamed, moved or
    // removed before its upload is over. One whose bytes are on their way
    // (a new file; its chunk held by the server) makes the change wait for
    // the upload, and an upload asked for meanwhile is refused; one whose
    // upload still waits its turn (an existing file; three others hold the
    // places) goes where the item goes. Either way the newest bytes end where
    // the item ends, and nowhere after a remove.
    void uploadMeetsAChange_data()
    {
        QTest::addColumn<QString>("command"); // %1: the item, %2: a folder of the server
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("renameRefused");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("endsAt"); // relative to the item's folder; "" for nowhere
        const QString rename = "renameFile|%1|renamed.txt";
        const QString move = "moveFile|%1&|%2|0";
        QTest::newRow("rename while sent") << rename << false << false << QByteArray("s_ok") << "/renamed.txt";
        QTest::newRow("rename refused while sent") << rename << false << true << QByteArray("s_fail") << "/doc.txt";
        QTest::newRow("move while sent") << move << false << false << QByteArray("s_ok") << "-to/doc.txt";
        QTest::newRow("remove while sent") << "removeFile|%1" << false << false << QByteArray("s_ok") << "";
        QTest::newRow("rename while queued") << rename << true << false << QByteArray("s_ok") << "/renamed.txt";
        QTest::newRow("rename refused while queued") << rename << true << true << QByteArray("s_fail") << "/doc.txt";
        QTest::newRow("move while queued") << move << true << false << QByteArray("s_ok") << "-to/doc.txt";
    }

    void uploadMeetsAChange()
    {
        QFETCH(QString, command);
        QFETCH(bool, queued);
        QFETCH(bool, renameRefused);
        QFETCH(QByteArray, answer);
        QFETCH(QString, endsAt);
        const QString folder = QString("/up%1").arg(QTest::currentDataTag()).remove(' ');
        const QString item = folder + "/doc.txt";
        FakeModel &model = server->model();
        model.makeFolder(kLib, folder + "-to");
        const QStringList others{folder + "/o1.txt", folder + "/o2.txt", folder + "/o3.txt"};
        if (queued) {
            model.writeFile(kLib, item, "server version", T);
            DriveFixture::writeLocal(cached(item), "server version");
            for (const QString &other : others)
                DriveFixture::writeLocal(cached(other), "other");
        } else {
            model.makeFolder(kLib, folder);
        }
        FaultRule chunks = FaultRule::hold("/transfer/", FaultRule::Match::Prefix);
        chunks.method = "POST";
        chunks.times = queued ? others.size() : 1;
        server->addFault(chunks);
        if (renameRefused) {
            FaultRule refused = FaultRule::answer("/api2/repos/" + kLib + "/file/", 403, "{\"error_msg\":\"no\"}");
            refused.method = "POST";
            server->addFault(refused);
        }
        QProcess *driver = startDriver();
        startServing(driver);
        server->clearRequests();
        if (queued) {
            for (const QString &other : others)
                QCOMPARE(AppMgr::requestMsg("upload|" + docs(other)), QByteArray("s_ok"));
            QVERIFY(waitFor([&] { return requestsSent("POST", "/transfer/") == others.size(); }));
        } else {
            QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(item) + "|32|0"), QByteArray("s_ok"));
        }
        const QByteArray newest = "the newest bytes of " + item.toUtf8();
        QVERIFY(writeThroughDrive(docs(item), newest));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));
        if (!queued)
            QVERIFY(waitFor([&] { return requestsSent("POST", "/transfer/") == 1; }));

        const QString word = command.section('|', 0, 0);
        const int before = commandsLogged(word);
        auto changing = std::async(std::launch::async, [&] {
            return AppMgr::requestMsg(command.arg(docs(item), docs(folder + "-to")));
        });
        if (!queued) {
            QVERIFY(waitFor([&] { return commandsLogged(word) > before; }));
            QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_fail"));
            QVERIFY(changing.wait_for(std::chrono::seconds(0)) == std::future_status::timeout);
        } else {
            QVERIFY(changing.wait_for(std::chrono::seconds(kTimeoutMs / 1000)) == std::future_status::ready);
        }
        server->releaseHeld();
        QCOMPARE(changing.get(), answer);
        // The held chunks are answered, whether the program still waited for them or not.
        QVERIFY(waitFor([&] {
            return requestsSent("POST", "/transfer/", true) == requestsSent("POST", "/transfer/");
        }));

        if (endsAt.isEmpty()) {
            QVERIFY(terminate(driver));
            QVERIFY(!model.exists(kLib, item));
            return;
        }
        const QString end = folder + endsAt;
        QVERIFY2(waitFor([&] { return serverContent(end) == newest; }), qPrintable(serverContent(end)));
        if (end != item)
            QVERIFY(!model.exists(kLib, item));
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

    // A "|" in the name of a library or of a folder above the item, or a "&"
    // in a library's name, is no field separator: creating, renaming and
    // moving in there act on the item named.
    void separatorsAboveTheItemLeaveItsCommandsWhole_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("libraryName"); // a group library's; empty for Docs
        QTest::addColumn<QString>("folder");
        QTest::newRow("library holding |") << "dddd4444-0000-4000-8000-000000000004" << "Sales | 2024" << "";
        QTest::newRow("folder holding |") << kLib << "" << "/Plans | Q2";
        QTest::newRow("library holding &") << "eeee5555-0000-4000-8000-000000000005" << "R & D" << "";
    }

    void separatorsAboveTheItemLeaveItsCommandsWhole()
    {
        QFETCH(QString, id);
        QFETCH(QString, libraryName);
        QFETCH(QString, folder);
        if (id != kLib)
            addGroupLibrary(id, libraryName);
        FakeModel &model = server->model();
        model.writeFile(id, folder + "/old.txt", "old", T);
        model.makeFolder(id, folder + "/sub");
        const QString place = id == kLib ? docs(folder) : drive("/Group Repositories/" + libraryName);
        QProcess *driver = startDriver();
        startServing(driver);
        QVERIFY(waitFor([&] { return int(AppMgr::requestAllRepo(2).size()) == addedLibraries.size(); }));

        QCOMPARE(AppMgr::requestMsg("renameFile|" + place + "/old.txt|renamed.txt"), QByteArray("s_ok"));
        QVERIFY(!model.exists(id, folder + "/old.txt"));
        QCOMPARE(model.fileContent(id, folder + "/renamed.txt").value_or(""), QByteArray("old"));

        QCOMPARE(AppMgr::requestMsg("moveFile|" + place + "/renamed.txt&|" + place + "/sub|0"), QByteArray("s_ok"));
        QVERIFY(!model.exists(id, folder + "/renamed.txt"));
        QCOMPARE(model.fileContent(id, folder + "/sub/renamed.txt").value_or(""), QByteArray("old"));

        // Last: the end of an upload lists its folders afresh.
        QCOMPARE(AppMgr::requestMsg("creatFile|" + place + "/new.txt|32|0"), QByteArray("s_ok"));
        QVERIFY(writeThroughDrive(place + "/new.txt", "new"));
        QCOMPARE(AppMgr::requestMsg("upload|" + place + "/new.txt"), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return model.fileContent(id, folder + "/new.txt").value_or("") == "new"; }));
        QVERIFY(terminate(driver));
    }

    // A library called like another one's bracketed name gets a drive path of
    // its own: reads and writes through each path reach its own library, in
    // either order of the server's list.
    void librariesNeverShareADrivePath()
    {
        const QString second = QStringLiteral("bbbbbbbb-2222-4000-8000-000000000002");
        const QString called = QStringLiteral("cccccccc-3333-4000-8000-000000000003");
        addGroupLibrary(second, "Docs");
        addGroupLibrary(called, "Docs[bbbbbbbb]");
        FakeModel &model = server->model();
        model.writeFile(second, "/who.txt", "second", T);
        model.writeFile(called, "/who.txt", "called", T);
        QStringList shownFirst;
        for (int order = 0; order < 2; ++order) {
            QProcess *driver = startDriver();
            startServing(driver);
            QVERIFY(waitFor([] { return AppMgr::requestAllRepo(2).size() == 2; }));
            QStringList shown;
            for (const ServerRepo &repo : AppMgr::requestAllRepo(2)) {
                const QString root = drive("/Group Repositories/" + repo.name);
                QCOMPARE(readWhole(root + "/who.txt", 6), model.fileContent(repo.id, "/who.txt").value_or(""));
                const QString mine = QStringLiteral("/mine-%1.txt").arg(order);
                QCOMPARE(AppMgr::requestMsg("creatFile|" + root + mine + "|32|0"), QByteArray("s_ok"));
                QVERIFY(writeThroughDrive(root + mine, repo.id.toUtf8()));
                QCOMPARE(AppMgr::requestMsg("upload|" + root + mine), QByteArray("s_ok"));
                QVERIFY(waitFor([&] { return model.fileContent(repo.id, mine).value_or("") == repo.id.toUtf8(); }));
                shown << repo.name;
            }
            QVERIFY(shown.first() != shown.last());
            if (order == 0)
                shownFirst = shown;
            QCOMPARE(shown, shownFirst);
            QVERIFY(terminate(driver));
            // The first of the two goes to the end of the list.
            const FakeLibrary moved = *model.library(second);
            model.removeLibrary(second);
            model.addLibrary(moved);
        }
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
        QVERIFY(waitFor([&] { return burst.readAnswers(answer.size(), hangUp); }, 20000));
        QCOMPARE(burst.resets(), 0);
        QCOMPARE(burst.answered(answer), peers);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A listing sent on to another server goes there without the account's
    // token: that server's refusal fails the one listing, at once. The
    // account stays logged in and the drive lists on.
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
        QCOMPARE(other.requests().first().token, server->options().authSecret);
        QVERIFY(waitFor([&] { return entryNames(AppMgr::requestAllRepoFiles(kLib, "/stays", &code)) == QStringList{"s.txt"}; }));
        QCOMPARE(int(AppMgr::requestAllRepo(0).size()), 1);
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
        const QString begun = QStringLiteral("waitForReadyRead time out:state: QAbstractSocket::ConnectedState");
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
