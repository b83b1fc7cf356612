// The built program serving the drive: it starts with the account that a
// real login against the fake server stored in this test's private HOME,
// and is spoken to only over the bridge, with the product's bridge client,
// as the shell extension would. Then it is ended with SIGTERM and its cache,
// the server's model and its log are looked at.

#include "api/requests/login-request.h"
#include "common/dailylog.h"
#include "common/driverprocess.h"
#include "common/drivefixture.h"
#include "common/testmain.h"
#include "file/path-status.h"
#include "mgr/appmgr.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "view/loginpage.h"

#include <QDir>
#include <QProcess>

#include <memory>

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

// A drive file read from its start over the bridge, waiting while it downloads.
QByteArray readOverBridge(const QString &drivePath, int size)
{
    QByteArray block(size, '\0');
    int got = 0;
    waitFor([&] {
        got = AppMgr::requestReadFile(block.data(), quint64(size), 0, drivePath);
        return got != 0;
    });
    return got < 0 ? QByteArray("<failed>") : block.left(got);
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

    QProcess *startDriver()
    {
        auto *driver = new QProcess(this);
        // English texts: the drive's folder names are compared below.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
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

    void cleanup() { endAll(started); }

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
        model.writeFile(kLib, "/s/d/x.txt", "in d", T);
        model.writeFile(kLib, "/s/d|e/y.txt", "in d|e", T);
        model.makeFolder(kLib, "/t");
        QProcess *driver = startDriver();
        QVERIFY(bridgeListens(bridgePort, *driver));
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));

        int code = -1;
        QCOMPARE(entryNames(AppMgr::requestAllRepoFiles(kLib, "/s/d|e", &code)), QStringList{"y.txt"});
        QCOMPARE(code, 0);
        QCOMPARE(readOverBridge(docs("/s/a"), 64), QByteArray("server a"));
        QCOMPARE(readOverBridge(docs("/s/a|b.txt"), 64), QByteArray("server a|b"));

        QCOMPARE(AppMgr::requestWriteFile("WRITTEN", 7, 0, docs("/s/a|b.txt")), 7);
        QCOMPARE(AppMgr::requestMsg("upload|" + docs("/s/a|b.txt")), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return model.fileContent(kLib, "/s/a|b.txt").value_or("") == "WRITTENa|b"; }));

        // Fields that a "|" in the path makes ambiguous: refused, nothing touched.
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs("/s/new|x.txt") + "|32|0"), QByteArray("s_fail"));
        QCOMPARE(AppMgr::requestMsg("renameFile|" + docs("/s/a|b.txt") + "|c.txt"), QByteArray("s_fail"));
        QCOMPARE(AppMgr::requestMsg("moveFile|" + docs("/s/k&m.txt") + "&|" + docs("/t") + "|0"),
                 QByteArray("s_fail"));
        QVERIFY(!QFileInfo::exists(cached("/s/new")));
        QVERIFY(model.exists(kLib, "/s/k"));
        QVERIFY(model.exists(kLib, "/s/k&m.txt"));
        QVERIFY(!model.exists(kLib, "/t/k"));

        QCOMPARE(AppMgr::requestMsg("removeFile|" + docs("/s/a|b.txt")), QByteArray("s_ok"));
        QVERIFY(!model.exists(kLib, "/s/a|b.txt"));
        QVERIFY(!QFileInfo::exists(cached("/s/a|b.txt")));
        QCOMPARE(model.fileContent(kLib, "/s/a").value_or(""), QByteArray("server a"));
        QCOMPARE(fileContent(cached("/s/a")), QByteArray("server a"));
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
