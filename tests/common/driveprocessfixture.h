#pragma once
// The built program serving the drive, for the process tests: it starts
// with the account that a real login against the fake server stored in the
// test's private HOME, and is spoken to only over the bridge, with the
// product's bridge client, as the shell extension would. Then it is ended
// with SIGTERM and its cache, the server's model and its log are looked at.

#include "api/requests/login-request.h"
#include "certs-mgr.h"
#include "common/dailylog.h"
#include "common/filemode.h"
#include "common/preload.h"
#include "common/driverprocess.h"
#include "common/drivefixture.h"
#include "common/processmemory.h"
#include "common/rawpeer.h"
#include "common/sharedport.h"
#include "common/sqlitefile.h"
#include "common/testmain.h"
#include "file/listing-error-cache.h"
#include "common/waits.h"
#include "common/wirebytes.h"
#include "file/path-status.h"
#include "mgr/appmgr.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "mgr/wirecodec.h"
#include "view/loginpage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <future>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>

namespace driveprocessfixture {

// The body of the next reply frame on fd; empty when none came whole in time.
inline QByteArray replyOn(int fd, int timeoutMs = driverprocess::kTimeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray data;
    for (;;) {
        QByteArray body;
        if (WireCodec::takeFrame(data, &body) == WireCodec::FrameComplete)
            return body;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, int(qMax<qint64>(0, deadline.remainingTime()))) <= 0)
            return QByteArray();
        char buffer[65536];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return QByteArray();
        data.append(buffer, int(got));
    }
}


using namespace drivefixture;
using namespace driverprocess;


const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const qint64 T = 1600000000;
const QString kDriveOpened =
    QStringLiteral("shell open: ::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}");

inline QString configDir()
{
    return QDir::homePath() + QStringLiteral("/.quendel");
}

inline QString docs(const QString &path)
{
    return drive("/My Repositories/Docs" + path);
}

inline QByteArray patterned(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 13 + i / 509) & 0xFF);
    return data;
}

inline QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Downloads that run longer than any wait of a test (a file of 600 KB takes
// over two minutes), so that one is surely under way when the test acts, and
// each learns within a second that the client hung up. The first 64 KB come
// at once: the client writes its partial file a buffer of that size at a time.
inline FaultRule slowDownloads()
{
    FaultRule slow = FaultRule::trickle("/transfer/down/", 4096, 1000, FaultRule::Match::Prefix);
    slow.trickleFrom = 65536;
    return slow;
}

// Waits, serving nothing but the fake server's own threads, until done().
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = kTimeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

inline int pathStatus(const QString &drivePath)
{
    PathInfo info;
    AppMgr::requestPathInfo(drivePath, &info);
    return info.status;
}

// An item's change flags and status as path information gives them, and its
// status in its folder's listing.
inline QString statusText(const QString &folder, const QString &name)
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

// The names the drive lists in folder of the library, server entries first;
// "<code n>" alone where the listing failed with code n.
inline QStringList listedNames(const QString &folder)
{
    int code = -1;
    QStringList names;
    for (const ListFilesInfo &entry : AppMgr::requestAllRepoFiles(kLib, folder, &code))
        names << entry.name;
    return code == 0 ? names : QStringList{QStringLiteral("<code %1>").arg(code)};
}

const QString kSynced = QStringLiteral("remote 0 local 0 status 6 listed 6");
const QString kChangedHere = QStringLiteral("remote 0 local 1 status 3 listed 3");

// Writes content over the drive file from its start, as the shell extension would.
inline bool writeThroughDrive(const QString &drivePath, const QByteArray &content)
{
    return AppMgr::requestWriteFile(content.constData(), quint64(content.size()), 0, drivePath) == content.size();
}

// A request frame as it goes on the wire, length first.
inline QByteArray frameOf(const QString &commandLine)
{
    QByteArray frame = AppMgr::packRequest(commandLine, QByteArray());
    const qint32 length = qToLittleEndian<qint32>(frame.size());
    frame.prepend(reinterpret_cast<const char *>(&length), 4);
    return frame;
}

// The preloaded library's control file: what the cache's file system refuses.
inline void refuseUserAttributes(const QString &control, const QByteArray &error)
{
    QFile file(control);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(error);
}

// Reads a drive file from its start over the bridge, as the shell extension
// does while it downloads, until size bytes came, a read failed or the time
// ran out; what came, with "<failed>" after a failed read.
inline QByteArray readWhole(const QString &drivePath, int size, int timeoutMs = kTimeoutMs)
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

inline bool sendAll(int fd, const QByteArray &data)
{
    return rawpeer::sendAll(fd, data.constData(), size_t(data.size()));
}

// True when the next bytes from fd are exactly expected; compared as they
// come, so that a large reply is never held whole.
inline bool receivesExactly(int fd, const QByteArray &expected)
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
inline int loggedLines(const QString &text)
{
    int count = 0;
    for (const QString &line : dailylog::lines(configDir()))
        count += line.endsWith(text) ? 1 : 0;
    return count;
}


// The fake server, the stored login and the copies of the program one test
// class shares; each class calls initFixture from initTestCase and
// cleanupFixture from cleanup. Every test starts with the server's libraries
// as initFixture made them.
class DriveProcessFixture
{
protected:
    std::unique_ptr<FakeServer> server;
    Account stored;
    quint16 bridgePort = 0;
    QList<QProcess *> started;
    QStringList addedLibraries; // by a test, gone after it
    QStringList heldReads;      // likewise
    FakeModel::Libraries initialLibraries;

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
        preload(&environment, "TOVRIN_XATTR_FAULT_LIB");
        environment.insert("TOVRIN_XATTR_FAULT", attributeControl());
        return startDriver(environment);
    }

    // environment, with which the commands of a program started with it may
    // take as long as a wait that should succeed, and this test's bridge client waits for
    // their answers beyond that: the answers are asked, not their speed.
    static QProcessEnvironment patient(QProcessEnvironment environment = QProcessEnvironment())
    {
        environment.insert("TOVRIN_ANSWER_WITHIN_MS", QString::number(waits::kSucceedsMs));
        // A change is sent only while its whole wait fits before the answer is due.
        environment.insert("TOVRIN_CHANGE_WAIT_MS", QString::number(waits::kSucceedsMs / 2));
        AppMgr::Timings timings = AppMgr::timings();
        timings.replyTimeoutMs = 2 * waits::kSucceedsMs;
        AppMgr::setTimings(timings);
        return environment;
    }

    // With the stand-in for slow storage preloaded, the program's reads and
    // renames of file wait while file + ".hold" exists (see
    // tests/preload/read-hold.cpp).
    QProcess *startDriverWithSlowFile(const QString &file, QProcessEnvironment environment = QProcessEnvironment())
    {
        preload(&environment, "TOVRIN_READ_HOLD_LIB");
        environment.insert("TOVRIN_READ_HOLD", file);
        return startDriver(environment);
    }

    // Reads of held (a file, or every file in a folder given with "/" at its
    // end) wait from now on, for ever: a disk that never answers. False when
    // the hold cannot be made.
    bool holdReadsOf(const QString &held)
    {
        heldReads << held;
        return QFile(held + ".hold").open(QIODevice::WriteOnly);
    }

    // A copy serving the drive whose upload of item hashes its source on such
    // a disk: the hash is stuck in its first read for good. environment: the
    // copy's own.
    void startWithStuckHash(const QString &item, QProcess **driver,
                            const QProcessEnvironment &environment = QProcessEnvironment())
    {
        *driver = startDriverWithSlowFile(cached(item), environment);
        startServing(*driver);
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(item) + "|32|0"), QByteArray("s_ok"));
        QVERIFY(writeThroughDrive(docs(item), patterned(200000)));
        QVERIFY(holdReadsOf(cached(item)));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return QFile::exists(cached(item) + ".held"); }));
    }

    // With the stand-in preloaded, the program sees folder (which must
    // exist) on a file system of its own without rename flags or links (see
    // tests/preload/own-mount.cpp).
    QProcess *startDriverWithOwnMount(const QString &folder)
    {
        QProcessEnvironment environment;
        preload(&environment, "TOVRIN_OWN_MOUNT_LIB");
        environment.insert("TOVRIN_OWN_MOUNT", QFileInfo(folder).canonicalFilePath());
        return startDriver(environment);
    }

    // A test that relies on a stand-in must not pass without it (run outside
    // CTest, say, with its variable unset): true once the program has the
    // library that variable names loaded.
    static bool preloaded(const QProcess *driver, const char *variable)
    {
        const QString library = QFileInfo(qEnvironmentVariable(variable)).canonicalFilePath();
        const QString maps = QStringLiteral("/proc/%1/maps").arg(driver->processId());
        return !library.isEmpty() && waitFor([&] {
            QFile file(maps);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(QFile::encodeName(library));
        });
    }

    static bool attributeFaultsLoaded(const QProcess *driver) { return preloaded(driver, "TOVRIN_XATTR_FAULT_LIB"); }

    QProcess *startDriver(const QProcessEnvironment &extra = QProcessEnvironment(),
                          const QStringList &arguments = QStringList())
    {
        return startDriver(new QProcess, extra, arguments);
    }

    // The same with a process object of the test's choosing, which it keeps.
    QProcess *startDriver(QProcess *driver, const QProcessEnvironment &extra, const QStringList &arguments)
    {
        // English texts: the drive's folder names are compared below.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(extra);
        checkThreadsAtEnd(&environment);
        driver->setProcessEnvironment(environment);
        started << driver;
        driver->start(qEnvironmentVariable("TOVRIN_DRIVER"), arguments);
        driver->waitForStarted(kTimeoutMs);
        return driver;
    }

    void initFixture()
    {
        QVERIFY2(QFileInfo(qEnvironmentVariable("TOVRIN_DRIVER")).isExecutable(), "TOVRIN_DRIVER names no program");
        QVERIFY2(threadCheckBuilt(), "TOVRIN_THREAD_CHECK_LIB names no library");
        // Both sides read the settings shared with the server from the source tree.
        server = std::make_unique<FakeServer>(serverOptions());
        FakeModel &model = server->model();
        model.addLibrary(library(kLib, "Docs"));
        model.writeFile(kLib, "/r/a.txt", "server a", T);
        model.writeFile(kLib, "/r/b.txt", "server b", T);
        model.writeFile(kLib, "/big.bin", patterned(700000), T);
        model.makeFolder(kLib, "/m");
        model.withLibraries([this](const FakeModel::Libraries &libraries) { initialLibraries = libraries; });
        QVERIFY(server->start() != 0);

        // A real login, stored as the login page stores it.
        QVERIFY(configMsg::instance()->initDirsAndDb());
        SettingMg::instance()->init();
        const FakeServerOptions options = server->options();
        LoginRequest login(server->url(), options.userName, options.password, LoginPage::computerName(),
                           SettingMg::instance()->driveId(), QString(), QString(), QString());
        bool loggedIn = false;
        QObject::connect(&login, &LoginRequest::success, &login, [&](Account &account) {
            account.url = server->url();
            stored = account;
            loggedIn = configMsg::instance()->saveAccount(stored);
        });
        login.send();
        QVERIFY(waitFor([&] { return loggedIn; }));

        bridgePort = freePort();
        SettingMg::instance()->setBridgePort(bridgePort); // the driver's and this client's
        AppMgr::setTimings(clientTimings());
    }

    // This process's client connects however long a loaded machine takes:
    // the client's own bound on connecting is a test of its own.
    static AppMgr::Timings clientTimings()
    {
        AppMgr::Timings timings;
        timings.connectTimeoutMs = waits::kSucceedsMs;
        return timings;
    }

    void cleanupFixture()
    {
        endAll(started);
        for (const QString &held : qAsConst(heldReads)) {
            QFile::remove(held + ".hold");
            QFile::remove(held + ".held");
        }
        heldReads.clear();
        AppMgr::setTimings(clientTimings());
        server->clearFaults();
        server->releaseHeld();
        // A request let go last may still change the model: it is answered first.
        const bool answered = server->waitForAnswers(kTimeoutMs);
        server->model().withLibraries([this](FakeModel::Libraries &libraries) { libraries = initialLibraries; });
        addedLibraries.clear();
        SettingMg::instance()->setCachePath(configDir());
        // The next copy starts with the stored login again.
        const Account current = configMsg::instance()->currentAccount();
        if (current.url != stored.url || !current.isValid()) {
            configMsg::instance()->clearAccounts();
            QVERIFY(configMsg::instance()->saveAccount(stored));
        }
        QVERIFY2(answered, "the fake server still answers a request of the test");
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
};

} // namespace driveprocessfixture
