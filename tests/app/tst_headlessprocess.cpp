// The built program started where there is no display (a server, a
// container, a service that kept DISPLAY after a logout): nothing names a
// display or a Qt platform to it, or the X display it names is gone or never
// answers. No window reaches anyone there, so nothing may wait for one.

#include "client-restart.h"
#include "common/driveprocessfixture.h"
#include "common/silent-wayland-display.h"
#include "common/silent-x-display.h"
#include "running-copies.h"
#include "utils/process-utils.h"

#include <QRegularExpression>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace driveprocessfixture;

namespace {

const QString noDisplay = QStringLiteral("No display (neither DISPLAY nor WAYLAND_DISPLAY is set): ");
const QString noDisplayLine = noDisplay + QStringLiteral("the client runs without windows.");
const QString howToLogIn = QStringLiteral("log in once from a desktop session of this user");
const QString noAccount = QStringLiteral("No account is logged in");
const QString boxTold = QStringLiteral("no display: a message box told on the terminal");

// An X display that no server here answers on, as after a logout.
QString goneDisplay()
{
    QFile sockets(QStringLiteral("/proc/net/unix"));
    const QByteArray listening = sockets.open(QIODevice::ReadOnly) ? sockets.readAll() : QByteArray();
    for (int number = 737; number < 1000; ++number) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        if (!QFile::exists(socket) && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            && !listening.contains(socket.toUtf8() + '\n'))
            return QStringLiteral(":%1").arg(number);
    }
    return QString();
}

// The lines of output that match pattern whole.
QStringList linesMatching(const QString &output, const QString &pattern)
{
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern));
    QStringList found;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (whole.match(line).hasMatch())
            found << line;
    }
    return found;
}

// A copy of the program whose error output is a pipe of the test's own,
// apart from Qt's, so that the test can close its end while the copy (or a
// program it starts) runs on, as a terminal that is closed or a parent that
// ended would.
class PipedErrorProcess : public QProcess
{
public:
    PipedErrorProcess()
    {
        m_ready = ::pipe2(m_fds, O_CLOEXEC) == 0 && ::fcntl(m_fds[0], F_SETFL, O_NONBLOCK) == 0;
    }
    ~PipedErrorProcess() override
    {
        closeWriter();
        closeReader();
    }

    bool isReady() const { return m_ready; }
    // Once the copy runs: only it (and what it starts) holds the writing end.
    void closeWriter() { closeEnd(1); }
    void closeReader() { closeEnd(0); }
    // What has come so far, without waiting.
    QString readSoFar()
    {
        char buffer[4096];
        ssize_t got;
        while (m_fds[0] >= 0 && (got = ::read(m_fds[0], buffer, sizeof buffer)) > 0)
            m_read.append(buffer, int(got));
        return QString::fromLocal8Bit(m_read);
    }

protected:
    void setupChildProcess() override
    {
        if (::dup2(m_fds[1], STDERR_FILENO) < 0)
            ::_exit(126);
    }

private:
    void closeEnd(int end)
    {
        if (m_fds[end] >= 0)
            ::close(m_fds[end]);
        m_fds[end] = -1;
    }

    int m_fds[2] = {-1, -1};
    bool m_ready = false;
    QByteArray m_read;
};

QProcessEnvironment withVariables(const QStringList &variables)
{
    QProcessEnvironment environment;
    for (const QString &variable : variables)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    return environment;
}

// A process as /proc shows it.
struct ProcessStat
{
    qint64 pid = 0;
    qint64 parent = 0;
    char state = 0;     // 'Z': dead, waiting for whoever reaps it
    QByteArray started; // since the system's start, telling it from a later one with its pid

    static std::optional<ProcessStat> of(qint64 pid)
    {
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray line = file.readAll();
        // After the name in parentheses: the state (field 3), the parent
        // (4), ..., the start time (22).
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 20 || fields.at(0).isEmpty())
            return std::nullopt;
        return ProcessStat{pid, fields.at(1).toLongLong(), fields.at(0).at(0), fields.at(19)};
    }

    bool hasEnded() const
    {
        const std::optional<ProcessStat> now = of(pid);
        return !now || now->started != started || now->state == 'Z';
    }
};

// A process that parent started, if any.
std::optional<ProcessStat> childOf(qint64 parent)
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &name : pids) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        const std::optional<ProcessStat> process = isPid ? ProcessStat::of(pid) : std::nullopt;
        if (process && process->parent == parent)
            return process;
    }
    return std::nullopt;
}

} // namespace

class TestHeadlessProcess : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    testenv::SilentXDisplay silentX;
    testenv::SilentWaylandDisplay silentWayland;

    // Update mode for a package the server does not have.
    QStringList failingUpdate()
    {
        const QUrl url = server->publishFile(QStringLiteral("setup.msi"), "MZ");
        server->addFault(FaultRule::answer(url.path(), 404, "gone"));
        return {"update:" + url.toString()};
    }

    // The server refuses the account's token from now on.
    void refuseTheToken() { server->addFault(FaultRule::answer("/api2/repos/", 401, "", FaultRule::Match::Prefix)); }

private slots:
    void initTestCase()
    {
        QVERIFY(!silentX.name().isEmpty());
        QVERIFY(!silentWayland.path().isEmpty());
        confineProcessesToThisRun();
        initFixture();
        // What the copies of the program inherit.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"})
            qunsetenv(name);
    }
    void cleanup()
    {
        cleanupFixture();
        // And a copy that update mode started.
        endOtherProcessesByName("tovrin-driver");
        // A copy that was refused its token may have forgotten it.
        configMsg::instance()->clearAccounts();
        QVERIFY(configMsg::instance()->saveAccount(stored));
        SettingMg::instance()->setBridgePort(bridgePort);
    }

    // Whichever platform Qt would take, its display gone makes no abort: a
    // Wayland compositor that is not there (its socket left behind) with no
    // usable X display, whether or not the session says Wayland.
    void theSavedAccountsDriveIsServedWithoutWindows_data()
    {
        QTest::addColumn<QStringList>("variables"); // NAME=value; %1: a Wayland socket no one listens on
        QTest::addColumn<QString>("notice");
        const QString windowless = QStringLiteral(": the client runs without windows.");
        const QString gone = goneDisplay();
        const QString goneX = QStringLiteral("the X display %1 cannot be opened").arg(gone);
        const QString goneWayland = QStringLiteral("the Wayland display %1 cannot be opened");
        QTest::newRow("nothing names a display") << QStringList() << noDisplayLine;
        QTest::newRow("DISPLAY names one that is gone")
            << QStringList{"DISPLAY=" + gone} << "No display (" + goneX + ")" + windowless;
        QTest::newRow("Wayland gone, no DISPLAY")
            << QStringList{"WAYLAND_DISPLAY=%1"} << "No display (" + goneWayland + ")" + windowless;
        QTest::newRow("Wayland session gone, no DISPLAY")
            << QStringList{"WAYLAND_DISPLAY=%1", "XDG_SESSION_TYPE=wayland"}
            << "No display (" + goneWayland + ")" + windowless;
        QTest::newRow("Wayland session and X gone")
            << QStringList{"WAYLAND_DISPLAY=%1", "XDG_SESSION_TYPE=wayland", "DISPLAY=" + gone}
            << "No display (" + goneWayland + " and " + goneX + ")" + windowless;
        // However long the bound, no answer comes: the program's is shortened.
        const QString silent = silentX.name();
        const QString shortBound = QStringLiteral("TOVRIN_DISPLAY_ANSWER_MS=100");
        const QString neverAnswers = QStringLiteral("the X display %1 cannot be opened").arg(silent);
        QTest::newRow("DISPLAY names one that never answers")
            << QStringList{"DISPLAY=" + silent, shortBound} << "No display (" + neverAnswers + ")" + windowless;
        QTest::newRow("Wayland session gone, X never answers")
            << QStringList{"WAYLAND_DISPLAY=%1", "XDG_SESSION_TYPE=wayland", "DISPLAY=" + silent, shortBound}
            << "No display (" + goneWayland + " and " + neverAnswers + ")" + windowless;
    }
    void theSavedAccountsDriveIsServedWithoutWindows()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, notice);
        // A socket bound but not listening: connecting to it is refused, as
        // to one a compositor that ended left behind.
        const QString socketPath = QDir::homePath() + QStringLiteral("/wayland-left");
        QFile::remove(socketPath);
        const int left = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(socketPath);
        QVERIFY(left >= 0 && size_t(encoded.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        QVERIFY(::bind(left, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        QProcessEnvironment environment;
        for (const QString &variable : variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1).arg(socketPath));
        QProcess *driver = startDriver(environment);
        startServing(driver);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
        ::close(left);
        const QString output = errorOutput(*driver);
        const QString expected = notice.contains(QLatin1String("%1")) ? notice.arg(socketPath) : notice;
        QCOMPARE(output.split('\n').filter(QStringLiteral("No display")), QStringList{expected});
    }

    // No one could see the login page: the client says how to log in instead,
    // and ends without serving the drive.
    void withoutAnAccountTheClientSaysHowToLogIn_data()
    {
        QTest::addColumn<bool>("savedWithoutToken"); // else none saved
        QTest::addColumn<QStringList>("variables");  // NAME=value
        QTest::addColumn<QString>("notice");
        QTest::newRow("none saved") << false << QStringList() << noDisplayLine;
        QTest::newRow("saved without a token") << true << QStringList() << noDisplayLine;
        // However long the bound, neither answers: the program's is shortened.
        QTest::newRow("none saved, Wayland session and X never answer")
            << false
            << QStringList{"WAYLAND_DISPLAY=" + silentWayland.path(), "XDG_SESSION_TYPE=wayland",
                           "DISPLAY=" + silentX.name(), "TOVRIN_DISPLAY_ANSWER_MS=100"}
            << QStringLiteral("No display (the Wayland display %1 cannot be opened and the X display %2 cannot be "
                              "opened): the client runs without windows.")
                   .arg(silentWayland.path(), silentX.name());
    }
    void withoutAnAccountTheClientSaysHowToLogIn()
    {
        QFETCH(bool, savedWithoutToken);
        QFETCH(QStringList, variables);
        QFETCH(QString, notice);
        configMsg::instance()->clearAccounts();
        if (savedWithoutToken) {
            Account loggedOut = stored;
            loggedOut.token.clear();
            QVERIFY(configMsg::instance()->saveAccount(loggedOut));
        }
        QProcess *driver = startDriver(withVariables(variables));
        QVERIFY(ended(driver));
        expectCleanExit(driver, 1);
        const QStringList lines = errorOutput(*driver).split('\n');
        QCOMPARE(lines.filter(QStringLiteral("No display")), QStringList{notice});
        QCOMPARE(lines.filter(howToLogIn).size(), 1);
    }

    // A copy killed while a display it looks at never answers leaves nothing
    // of the look behind.
    void aCopyKilledWhileADisplayStallsLeavesNoLookBehind_data()
    {
        QTest::addColumn<QStringList>("variables"); // NAME=value
        QTest::newRow("X never answers") << QStringList{"DISPLAY=" + silentX.name()};
        QTest::newRow("Wayland session never answers")
            << QStringList{"WAYLAND_DISPLAY=" + silentWayland.path(), "XDG_SESSION_TYPE=wayland"};
    }
    void aCopyKilledWhileADisplayStallsLeavesNoLookBehind()
    {
        QFETCH(QStringList, variables);
        // A bound no wait here reaches: only the copy's end may end the look.
        variables << QStringLiteral("TOVRIN_DISPLAY_ANSWER_MS=%1").arg(10 * kTimeoutMs);
        QProcess *driver = startDriver(withVariables(variables));
        const qint64 copy = driver->processId();
        QVERIFY(copy > 0);
        std::optional<ProcessStat> look;
        QVERIFY(waitFor([&] { return (look = childOf(copy)).has_value(); }));
        ::kill(pid_t(copy), SIGKILL);
        QVERIFY(ended(driver));
        QVERIFY2(waitFor([&] { return look->hasEnded(); }), "the look outlived the copy");
    }

    // A data folder the client cannot use hides the saved account: that is
    // what the user must mend, not a login.
    void anUnusableDataFolderIsNamed_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::newRow("configuration folder") << configDir();
        QTest::newRow("cache_data folder") << configDir() + QStringLiteral("/cache_data");
    }
    void anUnusableDataFolderIsNamed()
    {
        QFETCH(QString, blocked);
        // A file where the folder must go; the folder comes back afterwards.
        const QString aside = blocked + QStringLiteral(".aside");
        QVERIFY(QFile::rename(blocked, aside));
        const auto restore = qScopeGuard([&] {
            QFile::remove(blocked);
            QFile::rename(aside, blocked);
        });
        QFile blocker(blocked);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QProcess *driver = startDriver();
        QVERIFY(ended(driver));
        expectCleanExit(driver, 1);
        const QString output = errorOutput(*driver);
        QVERIFY2(output.contains(QStringLiteral("The client cannot make or open %1, so the saved account cannot be "
                                                "read")
                                     .arg(blocked)),
                 qPrintable(output));
        QVERIFY2(!output.contains(noAccount), qPrintable(output));
    }

    void aSecondCopySaysItEnds()
    {
        QProcess *first = startDriver();
        startServing(first);
        QProcess *second = startDriver();
        QVERIFY(ended(second));
        expectCleanExit(second, 255); // -1
        QCOMPARE(errorOutput(*second).split('\n').filter(QStringLiteral("No display")),
                 QStringList{noDisplay + QStringLiteral("another copy of the client is running, so this one ends.")});
        QVERIFY(terminate(first));
        expectCleanExit(first, 0);
    }

    // No one could confirm the deletion: the data stays, the terminal is
    // told so, and every copy ends, this one too.
    void uninstallWithoutADisplayKeepsTheDataAndEnds()
    {
        QProcess *running = startDriver();
        startServing(running);
        QProcess *uninstaller = startDriver(QProcessEnvironment(), {QStringLiteral("removeuserdata")});
        QVERIFY(ended(running));
        expectCleanExit(running, 0);
        QVERIFY2(ended(uninstaller), qPrintable(errorOutput(*uninstaller)));
        expectCleanExit(uninstaller, 0);

        const QStringList lines = errorOutput(*uninstaller).split('\n');
        QCOMPARE(lines.filter(QStringLiteral("No display")),
                 QStringList{noDisplay + QStringLiteral("uninstall mode runs without windows.")});
        QCOMPARE(lines.filter(QStringLiteral("user data")),
                 QStringList{QStringLiteral("Without a display the deletion of the user data cannot be confirmed: it "
                                            "is kept in %1.")
                                 .arg(configDir())});
        QVERIFY(QFile::exists(configDir() + QStringLiteral("/accounts.db")));
        QCOMPARE(countProcessesByName("tovrin-driver"), 0);
    }

    // A copy that is writing a local copy when uninstall ends it cancels
    // that copy and ends: nothing is left cut under the item's name in the
    // cache, and the source is whole.
    void uninstallCancelsALocalCopy()
    {
        const QString source = QDir::homePath() + QStringLiteral("/outside/uninstall-film.bin");
        const QByteArray content = patterned(300000);
        DriveFixture::writeLocal(source, content);
        QVERIFY(QFile(source + QStringLiteral(".hold")).open(QIODevice::WriteOnly));
        QProcess *running = startDriverWithSlowFile(source);
        startServing(running);
        int copy = 1;
        QCOMPARE(AppMgr::requestMoveFile(source, docs("/m"), &copy), 0);
        QVERIFY(waitFor([&] { return QFile::exists(source + QStringLiteral(".held")); }));
        const QString cancelling = QStringLiteral("cancelling 1 local copies or moves still running");
        const int cancellingBefore = loggedLines(cancelling);

        QProcess *uninstaller = startDriver(QProcessEnvironment(), {QStringLiteral("removeuserdata")});
        QVERIFY(waitFor([&] { return loggedLines(cancelling) == cancellingBefore + 1; }));
        // Its next block shows the copy that it is cancelled.
        QVERIFY(QFile::remove(source + QStringLiteral(".hold")));
        QVERIFY(ended(running));
        expectCleanExit(running, 0);
        QVERIFY2(ended(uninstaller), qPrintable(errorOutput(*uninstaller)));
        expectCleanExit(uninstaller, 0);
        QVERIFY(!QFileInfo::exists(cached("/m/uninstall-film.bin")));
        QCOMPARE(fileContent(source), content);
        QFile::remove(source + QStringLiteral(".held"));
    }

    // A copy that uninstall ends says it is ending before its end waits for
    // anything: it is not killed while its end may still run (its bound, a
    // few seconds), even past the time after which one that does not say so
    // would be; one whose end runs on past that is killed. Its end waits
    // here for a hash stuck on a disk that never answers.
    void uninstallKillsACopyOnlyPastTheBoundOfItsEnd_data()
    {
        QTest::addColumn<int>("copysBoundMs");
        QTest::addColumn<int>("uninstallsBoundMs");
        QTest::addColumn<bool>("killed");
        // Longer than uninstall waits for one that does not say it is ending.
        QTest::newRow("ends within its bound") << 2 * kCopyEndGraceMs << 4 * kTimeoutMs << false;
        QTest::newRow("still ending past its bound") << 4 * kTimeoutMs << 500 << true;
    }
    void uninstallKillsACopyOnlyPastTheBoundOfItsEnd()
    {
        QFETCH(int, copysBoundMs);
        QFETCH(int, uninstallsBoundMs);
        QFETCH(bool, killed);
        QProcessEnvironment copys;
        copys.insert("TOVRIN_SHUTDOWN_BOUND_MS", QString::number(copysBoundMs));
        QProcess *running = nullptr;
        startWithStuckHash("/uninstall-held.bin", &running, copys);
        if (QTest::currentTestFailed())
            return;

        QProcessEnvironment uninstalls;
        uninstalls.insert("TOVRIN_SHUTDOWN_BOUND_MS", QString::number(uninstallsBoundMs));
        QProcess *uninstaller = startDriver(uninstalls, {QStringLiteral("removeuserdata")});
        QVERIFY(ended(running));
        if (killed) {
            QCOMPARE(running->exitStatus(), QProcess::CrashExit);
            QCOMPARE(running->exitCode(), int(SIGKILL));
        } else {
            expectCleanExit(running, 0, End::GivenUp);
        }
        QVERIFY2(ended(uninstaller), qPrintable(errorOutput(*uninstaller)));
        expectCleanExit(uninstaller, 0);
        QCOMPARE(countProcessesByName("tovrin-driver"), 0);
    }

    // A failed download waits for no Cancel: the terminal is told why, the
    // drive comes back as after a cancelled update, and update mode ends.
    void aFailedUpdateWithoutADisplayBringsTheDriveBackAndEnds()
    {
        QProcess *updater = startDriver(QProcessEnvironment(), failingUpdate());
        QVERIFY2(ended(updater), qPrintable(errorOutput(*updater)));
        expectCleanExit(updater, 0);
        const QStringList lines = errorOutput(*updater).split('\n');
        QCOMPARE(lines.filter(QStringLiteral("No display")),
                 QStringList{noDisplay + QStringLiteral("update mode runs without windows.")});
        QCOMPARE(lines.filter(QStringLiteral("The update failed")),
                 QStringList{QStringLiteral("The update failed: Installation package download failed: Server error "
                                            "(HTTP 404)")});

        QVERIFY(someCopyListens(bridgePort));
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));
        QCOMPARE(countProcessesByName("tovrin-driver"), 1);
    }

    // What the running client would show in a message box, or ask, reaches
    // the terminal in one line; nothing waits for an answer, and a
    // certificate no one can confirm is not trusted.
    void whatAWindowWouldSayGoesToTheTerminal_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("line"); // a pattern for the whole line
        QTest::newRow("bridge port taken")
            << "port" << QStringLiteral("The drive is not available: another program uses port \\d+\\.");
        QTest::newRow("unusable server settings")
            << "settings"
            << QStringLiteral("The settings shared with the server are unusable, so nothing is sent to the server: "
                              ".*no readable aesKey.*");
        QTest::newRow("token rejected") << "token" << QStringLiteral("Login info invalid, please login in!");
        QTest::newRow("certificate to trust")
            << "certificate"
            << QStringLiteral("The certificate of https://127\\.0\\.0\\.1:\\d+ \\(MD5 fingerprint [0-9A-F:]+\\) is not "
                              "trusted: without a display no one can confirm it\\.");
    }
    void whatAWindowWouldSayGoesToTheTerminal()
    {
        QFETCH(QString, cause);
        QFETCH(QString, line);
        QProcessEnvironment environment;
        QTcpServer other;
        std::unique_ptr<FakeServer> secure;
        if (cause == "port") {
            QVERIFY(other.listen(QHostAddress::LocalHost, 0));
            SettingMg::instance()->setBridgePort(other.serverPort());
        } else if (cause == "settings") {
            const QString settings = QDir::homePath() + QStringLiteral("/unusable-server.ini");
            QFile file(settings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("authSecret=s\n") > 0);
            file.close();
            environment.insert(QStringLiteral("TOVRIN_SERVER_CONFIG"), settings);
        } else if (cause == "token") {
            refuseTheToken();
        } else {
            FakeServerOptions options = serverOptions();
            options.https = true;
            secure = std::make_unique<FakeServer>(options);
            QVERIFY(secure->start() != 0);
            Account there = stored;
            there.url = secure->url();
            configMsg::instance()->clearAccounts();
            QVERIFY(configMsg::instance()->saveAccount(there));
        }
        QProcess *driver = startDriver(environment);
        QVERIFY2(waitFor([&] { return !linesMatching(errorOutput(*driver), line).isEmpty(); }),
                 qPrintable(errorOutput(*driver)));
        QCOMPARE(linesMatching(errorOutput(*driver), line).size(), 1);
        QCOMPARE(driver->state(), QProcess::Running);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A copy whose error output is a pipe no one reads any more (the
    // terminal was closed, update mode that started it has ended) runs on
    // when it writes there, from its first line on; a copy that update mode
    // starts again writes to an output of its own.
    void aCopyWhoseErrorOutputIsGoneKeepsRunning_data()
    {
        QTest::addColumn<bool>("restartedByUpdate");
        QTest::newRow("its error output closed from the start") << false;
        QTest::newRow("started again by a failed update") << true;
    }
    void aCopyWhoseErrorOutputIsGoneKeepsRunning()
    {
        QFETCH(bool, restartedByUpdate);
        auto *copy = new PipedErrorProcess;
        QVERIFY(copy->isReady());
        // Gone before the copy writes its first line, which comes before anything else.
        if (!restartedByUpdate)
            copy->closeReader();
        startDriver(copy, QProcessEnvironment(), restartedByUpdate ? failingUpdate() : QStringList());
        copy->closeWriter();
        if (restartedByUpdate) {
            QVERIFY(ended(copy));
            expectCleanExit(copy, 0);
            QVERIFY(someCopyListens(bridgePort));
            QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));
            // The new copy's lines are its own, not update mode's.
            const QString updateOutput = copy->readSoFar();
            QVERIFY2(updateOutput.contains(QStringLiteral("update mode runs without windows")),
                     qPrintable(updateOutput));
            QVERIFY2(!updateOutput.contains(noDisplayLine), qPrintable(updateOutput));
            QVERIFY(waitFor([] { return fileContent(ClientRestart::outputPath()).contains(noDisplayLine.toUtf8()); }));
            copy->closeReader();
        } else {
            startServing(copy);
        }

        // Something to tell the terminal now.
        const int toldBefore = loggedLines(boxTold);
        refuseTheToken();
        int code = -1;
        AppMgr::requestAllRepoFiles(kLib, QStringLiteral("/m"), &code);
        QVERIFY(waitFor([&] { return loggedLines(boxTold) > toldBefore; }));
        QVERIFY(someCopyListens(bridgePort));
        QCOMPARE(countProcessesByName("tovrin-driver"), 1);
        if (!restartedByUpdate) {
            QCOMPARE(copy->state(), QProcess::Running);
            QVERIFY(terminate(copy));
            expectCleanExit(copy, 0);
        }
    }
};

TOVRIN_TEST_MAIN(TestHeadlessProcess)
#include "tst_headlessprocess.moc"
