// The built program in its ways of running: each test starts real copies of
// it in a private HOME and ends them with SIGTERM.

#include "common/apitestsupport.h"
#include "common/dailylog.h"
#include "common/driverprocess.h"
#include "common/packagesigning.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "mgr/appmgr.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "platform/autostart-folder.h"
#include "platform/inproc-server.h"
#include "platform/package-installer.h"
#include "platform/registry-store.h"
#include "utils/autostart-utils.h"
#include "utils/process-utils.h"
#include "view/kitresources.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSettings>
#include <QTranslator>

#include <grp.h>
#include <memory>
#include <unistd.h>

using namespace driverprocess;

namespace {

QString configDir()
{
    return QDir::homePath() + QStringLiteral("/.quendel");
}

// Position of the first line after `from` that ends with text; -1 when none.
int lineEndingWith(const QStringList &lines, const QString &text, int from = 0)
{
    for (int i = from; i < lines.size(); ++i) {
        if (lines.at(i).endsWith(text))
            return i;
    }
    return -1;
}

// The application title in the shipped translation: earlier clients named
// their autostart entry by it.
QString titleInChinese()
{
    initKitResources();
    QTranslator chinese;
    return chinese.load(QStringLiteral(":/vekdrive_zh.qm")) ? chinese.translate("QObject", appTitleText) : QString();
}

QString registered(const QString &classId)
{
    return platform::registry::readValue(platform::RegistryRoot::CurrentUser,
                                         platform::inprocserver::serverKeyPath(classId), QString())
        .toString();
}

// A copy of the program that runs as an ordinary user when this test runs as
// the superuser; the folder, its HOME, becomes that user's. The program runs
// from a copy in that folder, with the settings it reads beside itself: that
// user may not enter the folders of the build (a checkout in a private
// folder).
class UnprivilegedProcess : public QProcess
{
public:
    static constexpr uid_t kNobody = 65534;

    UnprivilegedProcess(const QString &home, QObject *parent) : QProcess(parent), m_active(::geteuid() == 0)
    {
        m_program = qEnvironmentVariable("TOVRIN_DRIVER");
        if (!m_active)
            return;
        const QString bin = home + QStringLiteral("/bin");
        QDir().mkpath(bin);
        const QString built = QFileInfo(m_program).path();
        for (const QString &name : {QFileInfo(m_program).fileName(), QStringLiteral("server.ini")})
            m_copied = QFile::copy(built + QLatin1Char('/') + name, bin + QLatin1Char('/') + name) && m_copied;
        m_program = bin + QLatin1Char('/') + QFileInfo(m_program).fileName();
        QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            ::lchown(QFile::encodeName(it.next()).constData(), kNobody, kNobody);
        ::chown(QFile::encodeName(home).constData(), kNobody, kNobody);
    }

    // False when the program could not be copied.
    bool isReady() const { return m_copied; }
    // Starts the program as that user, with the settings beside it.
    void startProgram()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TOVRIN_SERVER_CONFIG"));
        setProcessEnvironment(environment);
        start(m_program, QStringList());
    }

protected:
    void setupChildProcess() override
    {
        if (m_active && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(126);
    }

private:
    bool m_active;
    bool m_copied = true;
    QString m_program;
};

} // namespace

class TestStartupProcess : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    QList<QProcess *> started;

    // A copy of the program in the current HOME, its bridge on port.
    QProcess *startDriver(const QStringList &arguments = {}, quint16 port = 0,
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        if (port) {
            QSettings settings(configDir() + QStringLiteral("/setting.ini"), QSettings::IniFormat);
            settings.setValue(QStringLiteral("bridgePort"), port);
        }
        auto *driver = new QProcess(this);
        QProcessEnvironment checked = environment;
        checkThreadsAtEnd(&checked);
        driver->setProcessEnvironment(checked);
        started << driver;
        driver->start(qEnvironmentVariable("TOVRIN_DRIVER"), arguments);
        driver->waitForStarted(kTimeoutMs);
        return driver;
    }

    // A copy serving the drive on port, and update mode started beside it for
    // a package the server does not have: returns once the update has failed
    // and waits for the copy before to end.
    void failUpdateBesideACopy(FakeServer &server, quint16 port, QProcess **before, QProcess **updater,
                               QString *output)
    {
        const QUrl url = server.publishFile(QStringLiteral("setup.msi"), "MZ");
        server.addFault(FaultRule::answer(url.path(), 404, "gone"));
        *before = startDriver({}, port);
        QVERIFY(bridgeListens(port, **before));
        *updater = startDriver({"update:" + url.toString()});
        *output = outputUntil(*updater, QStringLiteral("the client starts again"));
        QVERIFY2(output->contains(QStringLiteral("the client starts again")), qPrintable(*output));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(qEnvironmentVariable("TOVRIN_DRIVER")).isExecutable(), "TOVRIN_DRIVER names no program");
        QVERIFY2(threadCheckBuilt(), "TOVRIN_THREAD_CHECK_LIB names no library");
        confineProcessesToThisRun();
    }

    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        testenv::useTemporaryHome(*home);
        QVERIFY(QDir().mkpath(configDir()));
    }

    void cleanup()
    {
        endAll(started);
        // And a copy that another one started.
        endOtherProcessesByName("tovrin-driver");
    }

    void normalStartRunsUntilTerminated()
    {
        const quint16 port = freePort();
        QProcess *driver = startDriver({}, port);
        QVERIFY(bridgeListens(port, *driver));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);

        // The file log started before the bridge, and the steps after it ran in order.
        const QStringList lines = dailylog::lines(configDir());
        int at = lineEndingWith(lines, QStringLiteral("socketRunning()"));
        for (const QString &next :
             {QStringLiteral("zcbsz:1"), "zcbsz" + QString(QDir::homePath()).replace('/', '\\') + "\\debug-register.bat",
              QStringLiteral("zcbsz:2")}) {
            QVERIFY2(at >= 0, qPrintable(lines.join('\n')));
            at = lineEndingWith(lines, next, at + 1);
        }
        QVERIFY2(at >= 0, qPrintable(lines.join('\n')));
        QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/debug-register.bat")));
        QVERIFY(QFile::exists(configDir() + QStringLiteral("/certs.db")));
    }

    // A port that another program (another user's copy, say) holds leaves
    // the drive without its bridge: the log says so with the port, and the
    // program runs on.
    void takenBridgePortIsReported()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        QProcess *driver = startDriver({}, other.serverPort());
        const QString expected = QStringLiteral("the bridge cannot listen on 127.0.0.1:%1").arg(other.serverPort());
        QVERIFY2(QTest::qWaitFor([&] { return !dailylog::lines(configDir()).filter(expected).isEmpty(); }, kTimeoutMs),
                 qPrintable(dailylog::lines(configDir()).join('\n')));
        const QString told =
            QStringLiteral("The drive is not available: another program uses port %1.").arg(other.serverPort());
        QVERIFY2(QTest::qWaitFor([&] { return lineEndingWith(dailylog::lines(configDir()), told) >= 0; }, kTimeoutMs),
                 qPrintable(dailylog::lines(configDir()).join('\n')));
        QCOMPARE(driver->state(), QProcess::Running);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A port below 1024 is kept for the system's own services: the user is
    // told what the system said, not that another program holds the port.
    void bridgePortKeptForTheSystemIsReportedAsSuch()
    {
        const quint16 port = 1023;
        QFile unprivileged(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
        if (unprivileged.open(QIODevice::ReadOnly) && unprivileged.readAll().trimmed().toInt() <= port)
            SKIP_UNLESS_CI("this system lets every user listen on low ports");
        QSettings(configDir() + QStringLiteral("/setting.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("bridgePort"), port);
        // The superuser may listen anywhere: the program runs as another user then.
        auto *driver = new UnprivilegedProcess(home->path(), this);
        started << driver;
        QVERIFY(driver->isReady());
        driver->startProgram();
        QVERIFY2(driver->waitForStarted(kTimeoutMs), qPrintable(driver->errorString()));
        const QString told = QStringLiteral("The drive is not available: the bridge cannot listen on port %1: The "
                                            "address is protected.")
                                 .arg(port);
        QVERIFY2(QTest::qWaitFor([&] { return lineEndingWith(dailylog::lines(configDir()), told) >= 0; }, kTimeoutMs),
                 qPrintable(dailylog::lines(configDir()).join('\n')));
        QVERIFY(dailylog::lines(configDir()).filter(QStringLiteral("another program")).isEmpty());
        QCOMPARE(driver->state(), QProcess::Running);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // Partial downloads left by a crash or a kill belong to no task: a normal start removes them.
    void normalStartRemovesPartialFilesLeftBehind()
    {
        const QString tmp = configDir() + QStringLiteral("/tmp_data");
        QVERIFY(QDir().mkpath(tmp));
        for (const QString &name : {QStringLiteral("report.pdf.aB3dE5gH.partial"), QStringLiteral("notes.txt")}) {
            QFile file(tmp + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("left behind");
        }
        const quint16 port = freePort();
        QProcess *driver = startDriver({}, port);
        QVERIFY(bridgeListens(port, *driver));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
        QVERIFY(!QFile::exists(tmp + QStringLiteral("/report.pdf.aB3dE5gH.partial")));
        QVERIFY(QFile::exists(tmp + QStringLiteral("/notes.txt")));
        const QStringList lines = dailylog::lines(configDir());
        QVERIFY2(lineEndingWith(lines, QStringLiteral("removed 1 partial files no transfer owns")) >= 0,
                 qPrintable(lines.join('\n')));
    }

    void chineseSystemLanguageTranslatesTheDrive_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("ownLibraries");
        QTest::newRow("Chinese") << "zh_CN.UTF-8" << QStringLiteral("我的资料库");
        QTest::newRow("English") << "en_US.UTF-8" << QStringLiteral("My Repositories");
    }
    void chineseSystemLanguageTranslatesTheDrive()
    {
        QFETCH(QString, lang);
        QFETCH(QString, ownLibraries);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("LANG"), lang);
        const quint16 port = freePort();
        QProcess *driver = startDriver({}, port, environment);
        QVERIFY(bridgeListens(port, *driver));

        SettingMg::instance()->setBridgePort(port); // where the client looks
        const std::vector<RepoTypeInfo> types = AppMgr::requestAllType();
        QCOMPARE(int(types.size()), 4);
        QCOMPARE(types.front().name, ownLibraries);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    void secondCopyLeavesTheDriveToTheFirst()
    {
        const quint16 port = freePort();
        QProcess *first = startDriver({}, port);
        QVERIFY(bridgeListens(port, *first));

        QProcess *second = startDriver();
        QVERIFY(ended(second));
        expectCleanExit(second, 255); // -1
        const QString output = errorOutput(*second);
        QVERIFY(!output.contains(QStringLiteral("socketRunning()")));

        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(terminate(first));
        expectCleanExit(first, 0);
    }

    // Copies started at the same moment leave exactly one running, round
    // after round.
    void copiesStartedTogetherLeaveOne()
    {
        const quint16 port = freePort();
        QSettings(configDir() + QStringLiteral("/setting.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("bridgePort"), port);
        for (int round = 0; round < 3; ++round) {
            QList<QProcess *> copies;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            checkThreadsAtEnd(&environment);
            for (int i = 0; i < 5; ++i) {
                copies << new QProcess(this);
                copies.last()->setProcessEnvironment(environment);
                started << copies.last();
            }
            for (QProcess *copy : qAsConst(copies))
                copy->start(qEnvironmentVariable("TOVRIN_DRIVER"), QStringList());
            const auto endedCopies = [&] {
                return std::count_if(copies.cbegin(), copies.cend(),
                                     [](QProcess *copy) { return copy->state() == QProcess::NotRunning; });
            };
            QVERIFY(QTest::qWaitFor([&] { return endedCopies() >= 4; }, kTimeoutMs));
            QProcess *survivor = nullptr;
            for (QProcess *copy : qAsConst(copies)) {
                if (copy->state() == QProcess::Running)
                    survivor = copy;
                else
                    expectCleanExit(copy, 255);
            }
            QVERIFY2(survivor, "every copy stepped aside");
            // It serves the drive, and no fifth copy ended meanwhile.
            QVERIFY(bridgeListens(port, *survivor));
            QCOMPARE(int(endedCopies()), 4);
            QVERIFY(terminate(survivor));
            expectCleanExit(survivor, 0);
        }
    }

    void unusableConfigFolderStillStartsTheBridge()
    {
        QFile blocker(configDir() + QStringLiteral("/cache_data"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where a folder must go
        blocker.close();
        const quint16 port = freePort();
        QProcess *driver = startDriver({}, port);
        QVERIFY(bridgeListens(port, *driver));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);

        QVERIFY(!QFile::exists(configDir() + QStringLiteral("/log.conf")));
        QVERIFY(!QDir(configDir() + QStringLiteral("/logs")).exists());
        const QString output = errorOutput(*driver);
        QVERIFY2(output.contains(QStringLiteral("zcbsz:2")), qPrintable(output));
    }

    // Unusable settings shared with the server are reported at start, and the
    // drive is served all the same.
    void unusableServerSettingsAreReported()
    {
        const QString settings = QDir::homePath() + QStringLiteral("/server.ini");
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("authSecret=s\n");
        file.close();
        qputenv("TOVRIN_SERVER_CONFIG", QFile::encodeName(settings));
        const quint16 port = freePort();
        QProcess *driver = startDriver({}, port);
        qunsetenv("TOVRIN_SERVER_CONFIG");
        QVERIFY(bridgeListens(port, *driver));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
        const QStringList errors = dailylog::lines(configDir()).filter(QStringLiteral("configuration error: "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("no readable aesKey")), qPrintable(errors.first()));
    }

    // The deployment's settings for update mode: the server's secrets and a
    // publisher whose certificate and key the test makes now.
    packagesigning::Signer configurePublisher()
    {
        apitest::useServerSecrets();
        const packagesigning::Signer publisher =
            packagesigning::selfSigned(QDir::homePath(), "publisher", "/O=Tovrin/CN=Tovrin Updates");
        packagesigning::namePublisher(publisher, publisher.subject());
        return publisher;
    }

    // The verified package goes to the installer; then, as an installer's
    // last step would, update mode starts the client, once the copy before
    // has ended, and ends.
    void updateModeInstallsAPublisherPackageThenStartsTheClient_data()
    {
        QTest::addColumn<bool>("copyBefore");
        QTest::newRow("no copy before") << false;
        QTest::newRow("the copy before still ending") << true;
    }
    void updateModeInstallsAPublisherPackageThenStartsTheClient()
    {
        QFETCH(bool, copyBefore);
        const packagesigning::Signer publisher = configurePublisher();
        FakeServer server(apitest::serverOptions());
        QVERIFY(server.start() != 0);
        const QByteArray installer = QByteArray("new client ").repeated(10000);
        const QUrl url = server.publishFile(QStringLiteral("setup.msi"), packagesigning::sign(publisher, installer));
        const quint16 port = freePort();
        QProcess *before = copyBefore ? startDriver({}, port) : nullptr;
        if (before)
            QVERIFY(bridgeListens(port, *before));

        QProcess *updater = startDriver({"update:" + url.toString()}, port);
        QString output;
        if (before) {
            output = outputUntil(updater, QStringLiteral("the client starts again"));
            QVERIFY2(output.contains(QStringLiteral("the client starts again")), qPrintable(output));
            QVERIFY(terminate(before));
            expectCleanExit(before, 0);
        }
        QVERIFY(ended(updater));
        expectCleanExit(updater, 0);
        output = errorOutput(*updater);
        QVERIFY2(!output.contains(QStringLiteral("socketRunning()")), qPrintable(output));

        QVERIFY2(someCopyListens(port), qPrintable(output));
        QCOMPARE(countProcessesByName("tovrin-driver"), 1);
        const QStringList installed = platform::packageInstallerRequests();
        QCOMPARE(installed.size(), 1);
        QVERIFY(installed.first().startsWith(configDir() + QStringLiteral("/update_data/")));
        QCOMPARE(packagesigning::readFile(installed.first()), installer);
        QCOMPARE(server.requestsTo(url.path()).size(), 1);
    }

    void updateModeStartsNothingFromAnUnsignedPackage()
    {
        configurePublisher();
        FakeServer server(apitest::serverOptions());
        QVERIFY(server.start() != 0);
        const QUrl url = server.publishFile(QStringLiteral("setup.msi"), "MZ not signed at all");

        // The failure starts the client again: on a port of its own.
        QProcess *driver = startDriver({"update:" + url.toString()}, freePort());
        const QString output = outputUntil(driver, QStringLiteral("holds no signed content"));
        QVERIFY2(output.contains(QStringLiteral("holds no signed content")), qPrintable(output));
        QCOMPARE(driver->state(), QProcess::Running); // the dialog waits for Cancel
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
        QVERIFY(platform::packageInstallerRequests().isEmpty());
    }

    // The serving copy hands over to update mode and ends; when the update
    // fails, update mode starts a serving copy again, once the one before has
    // ended, however fast the failure comes.
    void aFailedUpdateBringsTheDriveBack()
    {
        FakeServer server(apitest::serverOptions());
        QVERIFY(server.start() != 0);
        const quint16 port = freePort();
        QProcess *before = nullptr;
        QProcess *updater = nullptr;
        QString output;
        failUpdateBesideACopy(server, port, &before, &updater, &output);
        if (QTest::currentTestFailed())
            return;
        // Asked for while the copy before still serves the drive, which ends only now.
        QVERIFY(terminate(before));
        expectCleanExit(before, 0);

        QVERIFY(bridgeListens(port, *updater)); // a new copy serves the drive
        QCOMPARE(countProcessesByName("tovrin-driver"), 2); // it, and the updater waiting for Cancel
        QCOMPARE(updater->state(), QProcess::Running);
        QVERIFY(terminate(updater));
        expectCleanExit(updater, 0);
        QCOMPARE(countProcessesByName("tovrin-driver"), 1);
    }

    // Update mode waits for the copy before however long it takes to end;
    // ended from outside once more while it waits, it gives the wait up.
    void anUpdateEndedTwiceGivesUpWaitingForTheCopyBefore()
    {
        FakeServer server(apitest::serverOptions());
        QVERIFY(server.start() != 0);
        QProcess *before = nullptr;
        QProcess *updater = nullptr;
        QString output;
        failUpdateBesideACopy(server, freePort(), &before, &updater, &output);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(::kill(pid_t(updater->processId()), SIGTERM) == 0); // as Cancel
        output += outputUntil(updater, QStringLiteral("ending once the copy before has ended"));
        QVERIFY2(output.contains(QStringLiteral("ending once the copy before has ended")), qPrintable(output));
        QVERIFY(terminate(updater));
        expectCleanExit(updater, 0);
        output = errorOutput(*updater);
        QVERIFY2(output.contains(QStringLiteral("the wait for the copy before was given up")), qPrintable(output));

        QCOMPARE(before->state(), QProcess::Running);
        QVERIFY(terminate(before));
        expectCleanExit(before, 0);
        QCOMPARE(countProcessesByName("tovrin-driver"), 0);
    }

    // Ended from outside while it works (the session ends, Ctrl+C), update
    // mode gives up as Cancel does: the client starts again.
    void anUpdateEndedFromOutsideBringsTheDriveBack_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void anUpdateEndedFromOutsideBringsTheDriveBack()
    {
        QFETCH(int, signal);
        apitest::useServerSecrets();
        FakeServer server(apitest::serverOptions());
        QVERIFY(server.start() != 0);
        const QUrl url = server.publishFile(QStringLiteral("setup.msi"), "MZ");
        server.addFault(FaultRule::delay(url.path(), kTimeoutMs)); // under way until the end
        const quint16 port = freePort();
        QProcess *updater = startDriver({"update:" + url.toString()}, port);
        QVERIFY2(QTest::qWaitFor([&] { return !server.requestsTo(url.path()).isEmpty(); }, kTimeoutMs),
                 qPrintable(errorOutput(*updater)));

        ::kill(pid_t(updater->processId()), signal);
        QVERIFY(ended(updater));
        expectCleanExit(updater, 0);
        const QString output = errorOutput(*updater);
        QVERIFY2(someCopyListens(port), qPrintable(output));
        QCOMPARE(countProcessesByName("tovrin-driver"), 1);
        QVERIFY(platform::packageInstallerRequests().isEmpty());
    }

    void uninstallModeEndsEveryCopy()
    {
        const QString module = QDir::homePath() + QStringLiteral("/quendelexplorer.dll");
        for (const QString &classId : {QStringLiteral("{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}"),
                                       QStringLiteral("{C47E9B12-5A3F-4D86-B2E0-1F8A6C3D9E57}")}) {
            QVERIFY(platform::registry::writeValue(platform::RegistryRoot::CurrentUser,
                                                   platform::inprocserver::serverKeyPath(classId), QString(),
                                                   module));
        }
        // At the next login the desktop would start a program that is gone,
        // or the client, which makes the data again: every entry of it goes,
        // under older names too, and only those.
        QCOMPARE(writeAutoStartValue(true), 0);
        const QString olderName = titleInChinese();
        QVERIFY(!olderName.isEmpty() && olderName != appTitle());
        QCOMPARE(platform::writeAutostartEntry(olderName, QStringLiteral("/opt/old/tovrin-driver")), 0);
        QCOMPARE(platform::writeAutostartEntry(QStringLiteral("Other Program"), QStringLiteral("/usr/bin/other")), 0);
        const quint16 port = freePort();
        QProcess *running = startDriver({}, port);
        QVERIFY(bridgeListens(port, *running));

        QProcess *uninstaller = startDriver({QStringLiteral("removeuserdata")});
        // The extension is unregistered and the running copy ended first, so
        // that nothing writes into the data while it may be removed; then the
        // question waits for an answer.
        QVERIFY(ended(running));
        expectCleanExit(running, 0);
        QCOMPARE(registered(QStringLiteral("{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}")), QString());
        QTest::qWait(200);
        QCOMPARE(uninstaller->state(), QProcess::Running);
        QVERIFY(terminate(uninstaller)); // no answer: the question closes unconfirmed
        expectCleanExit(uninstaller, 0);

        QVERIFY(QFile::exists(configDir() + QStringLiteral("/accounts.db"))); // the data stays
        QCOMPARE(registered(QStringLiteral("{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}")), QString());
        QCOMPARE(registered(QStringLiteral("{C47E9B12-5A3F-4D86-B2E0-1F8A6C3D9E57}")), QString());
        QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/debug-unregister.bat")));
        QCOMPARE(QDir(platform::autostartFolder()).entryList(QDir::Files), QStringList{"Other Program.desktop"});
        QCOMPARE(countProcessesByName("tovrin-driver"), 0);
    }
};

TOVRIN_TEST_MAIN(TestStartupProcess)
#include "tst_startupprocess.moc"
