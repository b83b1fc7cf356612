// The drive's file commands as the shell extension sends them: the bridge
// client on its own thread, the bridge, the controller, the folder and
// transfer managers on this one (the transfer scheduler running), the fake
// server behind them.

#include "appprogram.h"
#include "common/box-answerer.h"
#include "common/clientthread.h"
#include "common/drivefixture.h"
#include "common/rawpeer.h"
#include "common/shellrefresh.h"
#include "common/warning-log.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "file/download-task.h"
#include "file/file-mgr.h"
#include "mgr/appmgr.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "platform/filetimes.h"
#include "platform/shell-open.h"
#include "view/fileloading.h"

#include <QDataStream>
#include <QTcpSocket>
#include <QThread>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <limits>
#include <sys/stat.h>

using namespace drivefixture;

namespace {

const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const qint64 T = 1600000000;

// A drive path inside the library.
QString docs(const QString &path)
{
    return drive("/My Repositories/Docs" + path);
}

QByteArray ask(const QString &line, const QByteArray &payload = QByteArray())
{
    return onClientThread([=] { return AppMgr::requestMsg(line, payload); });
}

struct Read
{
    qint32 result = 0;
    QByteArray data;
    int bodySize = 0;
};

Read readBlock(quint64 length, quint64 offset, const QString &path)
{
    const QByteArray body =
        ask(QStringLiteral("readFile|%1|%2|%3").arg(length).arg(offset).arg(path));
    Read read;
    read.bodySize = body.size();
    QDataStream in(body);
    in >> read.result;
    if (read.result >= 0)
        in >> read.data;
    return read;
}

qint32 writeBlock(const QByteArray &data, quint64 offset, const QString &path)
{
    const QByteArray body =
        ask(QStringLiteral("writeFile|%1|%2|%3").arg(data.size()).arg(offset).arg(path), data);
    QDataStream in(body);
    qint32 result = 0;
    in >> result;
    return result;
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

int downloadState(const QString &path, int *level = nullptr)
{
    DownLoadTask copy;
    if (!FileMgr::instance()->getDownloadTask(kLib, path, copy))
        return TASK_NONE;
    if (level)
        *level = copy.m_task_level;
    return copy.m_task_state;
}

// Everything below the account's cache folder.
QStringList cacheContents()
{
    QStringList found;
    QDirIterator it(SettingMg::instance()->fileDataDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

QList<FileLoading *> loadingDialogs()
{
    QList<FileLoading *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *loading = qobject_cast<FileLoading *>(widget);
        if (loading && loading->isVisible())
            found << loading;
    }
    return found;
}

// Patterned content, so that a block from the wrong place shows.
QByteArray content(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

} // namespace

class TestDriveCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<DriveFixture> fx;

    QString local(const QString &path) const { return fx->localPath(kLib, path); }

    // The shell windows of these folders of Docs that a refresh pass reloads.
    static QStringList refreshedOf(const QStringList &folders)
    {
        return refreshedFolders(folders, docs);
    }

    // The same, waiting until count refreshes came (the done reports reach
    // the controller from the event loop).
    static QStringList refreshedWithin(const QStringList &folders, int count)
    {
        QStringList refreshed;
        (void)QTest::qWaitFor([&] {
            refreshed += refreshedOf(folders);
            return refreshed.size() >= count;
        }, waits::kSucceedsMs);
        return refreshed;
    }

    int requestsWithMethod(const QString &method) const
    {
        int count = 0;
        for (const RecordedRequest &request : fx->server->requests())
            count += request.method == method ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        OrlendConfig::instance();
        QVERIFY(AppMgr::instance()->socketRunning(0));
        SettingMg::instance()->setBridgePort(AppMgr::instance()->serverPort());
        FileMgr::instance()->startScheduler();
        APPProgram::instance();
    }

    void init()
    {
        fx = std::make_unique<DriveFixture>();
        QDir(SettingMg::instance()->tmpDataDir()).removeRecursively();
        FakeModel &model = fx->server->model();
        model.addLibrary(library(kLib, "Docs"));
        model.writeFile(kLib, "/r/a.txt", "server a", T);
        model.writeFile(kLib, "/r/b.txt", "server b", T);
        model.writeFile(kLib, "/big.bin", content(600000), T);
        model.makeFolder(kLib, "/m");
        APPProgram::instance()->setAccount(fx->account);
        TRY_VERIFY(FolderMgr::instance()->getAllRepo(-1).size() == 1);
        fx->server->clearRequests();
        platform::takeShellOpened();
        WinFileOperationMgr::instance()->refreshPending();
        ShellWindows::instance()->takeRefreshed();
    }

    void cleanup()
    {
        for (FileLoading *loading : loadingDialogs())
            loading->slot_cancel_open();
        APPProgram::instance()->setAccount(Account());
        QCoreApplication::sendPostedEvents();
        fx.reset();
    }

    // ---- readFile

    void readsBlocksOfTheLocalCopy_data()
    {
        QTest::addColumn<quint64>("length");
        QTest::addColumn<quint64>("offset");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("bodySize");
        const quint64 huge = std::numeric_limits<quint64>::max();
        QTest::newRow("whole") << quint64(10) << quint64(0) << QByteArray("0123456789") << 18;
        QTest::newRow("crossing the end") << quint64(8) << quint64(5) << QByteArray("56789") << 13;
        QTest::newRow("at the end") << quint64(4) << quint64(10) << QByteArray() << 8;
        QTest::newRow("past the end") << quint64(4) << quint64(11) << QByteArray() << 8;
        QTest::newRow("offset beyond any file") << quint64(4) << huge << QByteArray() << 8;
        QTest::newRow("length beyond the frame cap") << huge << quint64(2) << QByteArray("23456789") << 16;
    }
    void readsBlocksOfTheLocalCopy()
    {
        QFETCH(quint64, length);
        QFETCH(quint64, offset);
        QFETCH(QByteArray, data);
        QFETCH(int, bodySize);
        DriveFixture::writeLocal(local("/r/a.txt"), "0123456789");
        const Read read = readBlock(length, offset, docs("/r/a.txt"));
        QCOMPARE(read.result, data.size());
        QCOMPARE(read.data, data);
        QCOMPARE(read.bodySize, bodySize);
        QVERIFY(!FileMgr::instance()->hasTasks());
    }

    // A file not cached yet: 0 at first, one urgent download, then its bytes
    // as they reach the partial file, and at last the local copy. The pieces
    // come a second apart: each is read from the partial file meanwhile.
    void readsAFileNotCachedWhileItDownloads()
    {
        const QByteArray expected = content(600000);
        fx->server->addFault(FaultRule::trickle("/transfer/down/", 65536, 1000, FaultRule::Match::Prefix));
        const QString path = docs("/big.bin");
        QCOMPARE(readBlock(65536, 0, path).result, 0);
        QVERIFY(downloadState("/big.bin") == DOWNLOAD_WAITING || downloadState("/big.bin") == DOWNLOADING);

        QByteArray assembled;
        bool readFromPartialFile = false;
        int level = 0;
        QVERIFY(QTest::qWaitFor([&] {
            const Read read = readBlock(65536, quint64(assembled.size()), path);
            if (read.result < 0)
                return true;
            if (read.result > 0 && !QFile::exists(local("/big.bin")))
                readFromPartialFile = true;
            assembled += read.data;
            downloadState("/big.bin", &level);
            return assembled.size() >= expected.size();
        }, waits::kSucceedsMs));
        QCOMPARE(assembled.size(), expected.size());
        QVERIFY(assembled == expected);
        QVERIFY(readFromPartialFile);
        QCOMPARE(level, int(LEVEL_URGENT));
        QCOMPARE(fx->server->requestsTo("/api2/repos/" + kLib + "/file/detail/").size(), 1);
        TRY_COMPARE(downloadState("/big.bin"), int(TASK_NONE));
        QCOMPARE(readBlock(3, 599997, path).data, expected.right(3)); // now from the local copy
    }

    // A peer that takes its reply slowly gets all of it all the same: what it
    // does not take at once follows from the event loop.
    void aSlowReaderGetsTheWholeBlock()
    {
        const QByteArray expected = content(6 << 20);
        DriveFixture::writeLocal(local("/big.bin"), expected);
        const QByteArray request = AppMgr::packRequest(
            QStringLiteral("readFile|%1|0|%2").arg(expected.size()).arg(docs("/big.bin")), QByteArray());
        const QByteArray body = onClientThread([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, AppMgr::instance()->serverPort());
            socket.waitForConnected(waits::kSucceedsMs);
            AppMgr::writeFrame(&socket, request);
            socket.waitForBytesWritten(waits::kSucceedsMs);
            QThread::msleep(300); // the reply waits meanwhile
            return AppMgr::readFrame(&socket);
        });
        QDataStream in(body);
        qint32 result = 0;
        QByteArray data;
        in >> result >> data;
        QCOMPARE(result, expected.size());
        QVERIFY(data == expected);
    }

    // A peer that stops taking its reply would leave the rest of the block
    // held by the bridge: its connection ends after the idle time, as an idle
    // one does.
    void aReplyNobodyTakesEndsItsConnection()
    {
        DriveFixture::writeLocal(local("/big.bin"), content(32 << 20));
        const AppMgr::Timings saved = AppMgr::timings();
        AppMgr::Timings timings = saved;
        timings.idleMs = 200;
        AppMgr::setTimings(timings);
        const int peer = rawpeer::connectIdle(AppMgr::instance()->serverPort());
        QVERIFY(peer >= 0);
        const QByteArray request = AppMgr::packRequest(
            QStringLiteral("readFile|%1|0|%2").arg(32 << 20).arg(docs("/big.bin")), QByteArray());
        QByteArray frame(4, '\0');
        qToLittleEndian<qint32>(request.size(), frame.data());
        frame += request;
        WarningLog log;
        QCOMPARE(::send(peer, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL), ssize_t(frame.size()));
        TRY_VERIFY(log.allMessages.join('\n').contains("reply not taken"));
        AppMgr::setTimings(saved);
        // What the system had taken still comes; the rest is gone with the connection.
        const timeval wait{5, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        qint64 received = 0;
        QByteArray chunk(1 << 20, '\0');
        for (ssize_t got; (got = ::recv(peer, chunk.data(), size_t(chunk.size()), 0)) > 0;)
            received += got;
        ::close(peer);
        QVERIFY2(received < (32 << 20), qPrintable(QString::number(received)));
    }

    void readOfAFailedDownloadArmsItAgain()
    {
        FaultRule refused = FaultRule::answer("/api2/repos/" + kLib + "/file/detail/", 500);
        refused.times = 1;
        fx->server->addFault(refused);
        QCOMPARE(readBlock(16, 0, docs("/r/a.txt")).result, 0);
        TRY_COMPARE(downloadState("/r/a.txt"), int(DOWNLOAD_FAILED));
        QCOMPARE(readBlock(16, 0, docs("/r/a.txt")).result, 0);
        QVERIFY(downloadState("/r/a.txt") != DOWNLOAD_FAILED);
        TRY_COMPARE(fileContent(local("/r/a.txt")), QByteArray("server a"));
    }

    // A read that makes a file's download starts it at once; a failed one
    // that later reads re-arm starts at the scheduler's pace, so that a reader
    // polling a file the server refuses sends no request per poll.
    void onlyANewDownloadStartsAtOnce()
    {
        fx->server->addFault(FaultRule::answer("/api2/repos/" + kLib + "/file/detail/", 500));
        APPProgram *program = APPProgram::instance();
        QByteArray out;
        QCOMPARE(program->readFile(out, 16, 0, docs("/r/a.txt")), 0);
        QCoreApplication::sendPostedEvents(); // no timer runs here
        QVERIFY(downloadState("/r/a.txt") != DOWNLOAD_WAITING);
        TRY_COMPARE(downloadState("/r/a.txt"), int(DOWNLOAD_FAILED));
        QCOMPARE(program->readFile(out, 16, 0, docs("/r/a.txt")), 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(downloadState("/r/a.txt"), int(DOWNLOAD_WAITING));
        TRY_COMPARE(downloadState("/r/a.txt"), int(DOWNLOAD_FAILED)); // the next tick ran it
        QCOMPARE(fx->server->requestsTo("/api2/repos/" + kLib + "/file/detail/").size(), 2);
    }

    // The read answers from what is there and never runs the event loop,
    // however slow the server (which keeps its answer here).
    void readNeverWaitsForTheServer()
    {
        fx->server->addFault(FaultRule::hold("/api2/repos/" + kLib + "/file/detail/"));
        bool eventLoopRan = false;
        QTimer due;
        connect(&due, &QTimer::timeout, this, [&eventLoopRan] { eventLoopRan = true; });
        due.start(0);
        QByteArray out;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(APPProgram::instance()->readFile(out, 16, 0, docs("/r/a.txt")), 0);
        QVERIFY(!eventLoopRan);
        QVERIFY(out.isEmpty());
    }

    // A command answers before the peer gives up, however long the server
    // keeps the listing it waits for: a change whose item could not be
    // looked up fails, a listing or a status reads as found nowhere.
    void commandsAnswerBeforeThePeerGivesUp_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("answer"); // as answerText gives it
        // Without the server's listing, the local copy is all there is to show.
        QTest::newRow("listing") << "getAllRepoFiles|" + kLib + "|/r" << "listing 0: a.txt 2";
        QTest::newRow("status") << "getPathInfo|" + docs("/r/a.txt") << "status 2 local 1 remote 0";
        QTest::newRow("remove") << "removeFile|" + docs("/r/a.txt") << "s_fail";
        QTest::newRow("rename") << "renameFile|" + docs("/r/a.txt") + "|c.txt" << "s_fail";
        QTest::newRow("move") << "moveFile|" + docs("/r/a.txt") + "&|" + docs("/m") + "|0" << "s_fail";
    }

    void commandsAnswerBeforeThePeerGivesUp()
    {
        QFETCH(QString, command);
        QFETCH(QString, answer);
        // A reply read as its command's own kind: the listing's code and
        // entries, an item's status, or the text.
        const auto answerText = [&](const QByteArray &reply) {
            if (command.startsWith("getAllRepoFiles|")) {
                int code = -1;
                QStringList entries;
                for (const ListFilesInfo &entry : AppMgr::unpackFileList(reply, &code))
                    entries << QStringLiteral("%1 %2").arg(entry.name).arg(entry.status);
                return QStringLiteral("listing %1: %2").arg(code).arg(entries.join(", "));
            }
            if (command.startsWith("getPathInfo|")) {
                const PathInfo info = AppMgr::unpackPathInfo(reply);
                return QStringLiteral("status %1 local %2 remote %3")
                    .arg(info.status)
                    .arg(info.local_changed)
                    .arg(info.remote_changed);
            }
            return QString::fromUtf8(reply);
        };
        DriveFixture::writeLocal(local("/r/a.txt"), "local a");
        FolderMgr::Timings listingWaits;
        listingWaits.nowSeconds = [this] { return fx->clock; };
        listingWaits.pollMs = 300; // 300 polls: longer than the peer waits
        FolderMgr::instance()->setTimings(listingWaits);
        const AppMgr::Timings saved = AppMgr::timings();
        AppMgr::Timings timings = saved;
        timings.replyTimeoutMs = waits::kSucceedsMs;
        timings.answerWithinMs = 1000;
        AppMgr::setTimings(timings);
        const QString listings = "/api2/repos/" + kLib + "/dir/";
        fx->server->addFault(FaultRule::hold(listings));
        const QByteArray reply = ask(command);
        AppMgr::setTimings(saved);
        // The listings come in the end, and are kept as any are; one asked
        // for after this is not held.
        fx->server->clearFaults();
        fx->server->releaseHeld();
        TRY_VERIFY(std::all_of(fx->server->requests().cbegin(), fx->server->requests().cend(),
                                [&](const RecordedRequest &request) { return request.status != 0; }));
        QCOMPARE(answerText(reply), answer);
        QVERIFY(fx->server->model().exists(kLib, "/r/a.txt"));
        QCOMPARE(fileContent(local("/r/a.txt")), QByteArray("local a"));
        QVERIFY(!fx->server->model().exists(kLib, "/m/a.txt"));
    }

    // ---- paths that do not name a library item

    void pathsOutsideTheLibrariesTouchNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("asSource"); // a drive item to copy or move
        QTest::addColumn<bool>("asDestination");
        QTest::newRow("unknown library") << drive("/My Repositories/Other/x.txt") << true << true;
        QTest::newRow("type folder") << drive("/My Repositories") << true << true;
        QTest::newRow("library root") << docs("") << true << false;
        QTest::newRow("climbing out") << docs("/../../x.txt") << true << true;
        QTest::newRow("climbing out with backslashes") << docs("\\..\\..\\x.txt") << true << true;
        QTest::newRow("not a drive path") << QStringLiteral("/etc/passwd") << false << true;
    }
    void pathsOutsideTheLibrariesTouchNothing()
    {
        QFETCH(QString, path);
        QFETCH(bool, asSource);
        QFETCH(bool, asDestination);
        const QStringList before = cacheContents();
        const QByteArray minusOne = QByteArray::fromHex("FFFFFFFF");
        QCOMPARE(ask("readFile|16|0|" + path), minusOne);
        QCOMPARE(ask("writeFile|3|0|" + path, "abc"), minusOne);
        for (const char *word : {"open", "download", "upload"})
            QCOMPARE(ask(word + QStringLiteral("|") + path), QByteArray("s_fail"));
        QCOMPARE(ask("creatFile|" + path + "|16|0"), QByteArray("s_fail"));
        QCOMPARE(ask("creatFile|" + path + "|32|0"), QByteArray("s_fail"));
        QCOMPARE(ask("removeFile|" + path), QByteArray("s_fail"));
        QCOMPARE(ask("renameFile|" + path + "|y.txt"), QByteArray("s_fail"));
        if (asSource)
            QCOMPARE(ask("moveFile|" + path + "|" + docs("/m") + "|0"), QByteArray("s_fail"));
        if (asDestination)
            QCOMPARE(ask("moveFile|" + docs("/r/a.txt") + "|" + path + "|1"), QByteArray("s_fail"));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!FileMgr::instance()->hasTasks());
        QVERIFY(loadingDialogs().isEmpty());
        QVERIFY(platform::takeShellOpened().isEmpty());
        QCOMPARE(cacheContents(), before);
        QCOMPARE(requestsWithMethod("POST"), 0);
    }

    // ---- number fields

    // A number field that is not the number its command takes (a sign, a
    // blank, junk, more than the field holds) is answered with the command's
    // failure: nothing is read, written, made, moved or listed with a number
    // that the peer did not send.
    void badNumbersAreRefusedAndChangeNothing_data()
    {
        QTest::addColumn<QString>("line"); // %1: the number field
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray minusOne = QByteArray::fromHex("FFFFFFFF");
        const QString a = docs("/r/a.txt");
        const QString made = docs("/m/new.txt");
        const QString u64Over = QStringLiteral("18446744073709551616");
        struct Field
        {
            const char *name;
            QString line;
            QByteArray reply;
            QStringList outOfRange;
        };
        const QStringList unsignedOnly{"-0", "-1", "-4"};
        const QList<Field> fields{
            {"writeFile length", "writeFile|%1|0|" + a, minusOne, unsignedOnly + QStringList{u64Over}},
            {"writeFile offset", "writeFile|3|%1|" + a, minusOne, unsignedOnly + QStringList{u64Over}},
            {"readFile length", "readFile|%1|0|" + a, minusOne, unsignedOnly + QStringList{u64Over}},
            {"readFile offset", "readFile|4|%1|" + a, minusOne, unsignedOnly + QStringList{u64Over}},
            {"creatFile attributes", "creatFile|" + made + "|%1|0", "s_fail", unsignedOnly + QStringList{"4294967296"}},
            {"creatFile number", "creatFile|" + made + "|32|%1", "s_fail", unsignedOnly + QStringList{u64Over}},
            {"moveFile copy flag", "moveFile|" + a + "|" + docs("/m") + "|%1", "s_fail", {"2147483648", "-2147483649"}},
        };
        // Around 0, which every field takes.
        const QStringList junk{"", "x", "0x", "+0", " 0", "0 ", "0x10", "0.0", "0e0", QString::fromUtf8("\xef\xbc\x90"), "--0", "-"};
        for (const Field &field : fields) {
            for (const QString &value : junk + field.outOfRange) {
                QTest::addRow("%s \"%s\"", field.name, qPrintable(value)) << field.line << value << field.reply;
            }
        }
    }
    void badNumbersAreRefusedAndChangeNothing()
    {
        QFETCH(QString, line);
        QFETCH(QString, value);
        QFETCH(QByteArray, reply);
        DriveFixture::writeLocal(local("/r/a.txt"), "0123456789");
        const QStringList before = cacheContents();
        QCOMPARE(ask(line.arg(value), "XYZ"), reply);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(fileContent(local("/r/a.txt")), QByteArray("0123456789"));
        QCOMPARE(cacheContents(), before);
        QVERIFY(!FileMgr::instance()->hasTasks());
        QCOMPARE(requestsWithMethod("POST"), 0);
        QVERIFY(fx->server->model().exists(kLib, "/r/a.txt"));
    }

    // ---- writeFile

    void writesBlocksIntoTheLocalCopy()
    {
        QCOMPARE(ask("creatFile|" + docs("/new.txt") + "|32|0"), QByteArray("s_ok"));
        const QString path = docs("/new.txt");
        QCOMPARE(writeBlock("aaa", 0, path), 3);
        QCOMPARE(writeBlock("bbb", 3, path), 3);
        QCOMPARE(writeBlock("ccc", 6, path), 3);
        QCOMPARE(fileContent(local("/new.txt")), QByteArray("aaabbbccc"));
        QCOMPARE(writeBlock("x", 1, path), 1); // the bytes around it stay
        QCOMPARE(writeBlock("", 0, path), 0);
        QCOMPARE(writeBlock("z", 12, path), 1); // the gap reads as zeros
        QCOMPARE(fileContent(local("/new.txt")), QByteArray("axabbbccc\0\0\0z", 13));
        QCOMPARE(writeBlock("!", std::numeric_limits<quint64>::max() - 1, path), -1);
        QCOMPARE(writeBlock("!", quint64(std::numeric_limits<qint64>::max()), path), -1);
        QCOMPARE(fileContent(local("/new.txt")).size(), 13);
        QCOMPARE(requestsWithMethod("POST"), 0); // nothing is uploaded by writing
    }

    void writeWithoutLocalCopyFails()
    {
        QCOMPARE(writeBlock("abc", 0, docs("/r/a.txt")), -1);
        QVERIFY(!QFile::exists(local("/r/a.txt")));
    }

    // A link in the cache is never followed: the file it points to stays as it is.
    void linksInTheCacheAreNotFollowed()
    {
        QTemporaryDir outside;
        const QString target = outside.filePath("secret.txt");
        DriveFixture::writeLocal(target, "secret");
        QVERIFY(QDir().mkpath(QFileInfo(local("/r/a.txt")).path()));
        QVERIFY(QFile::link(target, local("/r/a.txt")));
        QCOMPARE(writeBlock("xx", 0, docs("/r/a.txt")), -1);
        QCOMPARE(readBlock(6, 0, docs("/r/a.txt")).data, QByteArray());
        // The read fetches the file, which takes the place of the link.
        TRY_COMPARE(fileContent(local("/r/a.txt")), QByteArray("server a"));
        QVERIFY(!QFileInfo(local("/r/a.txt")).isSymLink());
        QCOMPARE(fileContent(target), QByteArray("secret"));
    }

    // Nor is a folder in the cache that is a link, by a read, a write or the
    // placing of a download: what lies behind it stays as it is.
    void linkedFoldersInTheCacheAreNotFollowed_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("read") << "read";
        QTest::newRow("write") << "write";
        QTest::newRow("download") << "download";
    }
    void linkedFoldersInTheCacheAreNotFollowed()
    {
        QFETCH(QString, command);
        QTemporaryDir outside;
        DriveFixture::writeLocal(outside.filePath("a.txt"), "secret");
        QVERIFY(QDir().mkpath(QFileInfo(local("/r")).path()));
        QVERIFY(QFile::link(outside.path(), local("/r")));
        if (command == "read") {
            QCOMPARE(readBlock(6, 0, docs("/r/a.txt")).result, -1);
        } else if (command == "write") {
            QCOMPARE(writeBlock("xx", 0, docs("/r/a.txt")), -1);
        } else {
            QCOMPARE(ask("download|" + docs("/r/b.txt")), QByteArray("s_ok"));
            TRY_COMPARE(downloadState("/r/b.txt"), int(DOWNLOAD_FAILED));
            QVERIFY(!QFile::exists(outside.filePath("b.txt")));
        }
        QCOMPARE(fileContent(outside.filePath("a.txt")), QByteArray("secret"));
    }

    // The server's bytes never take the place of a local copy whose changes
    // have not gone up: the download is refused and nothing is asked.
    void downloadOverUnsentChangesIsRefused()
    {
        DriveFixture::writeLocal(local("/r/a.txt"), "changed here");
        QCOMPARE(ask("download|" + docs("/r/a.txt")), QByteArray("s_fail"));
        QVERIFY(!FileMgr::instance()->hasTasks());
        QCOMPARE(fileContent(local("/r/a.txt")), QByteArray("changed here"));
    }

    // Anything but a regular file where a local copy should be answers -1
    // at once: a pipe there is never waited on.
    void readOfWhatIsNoFileFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("pipe") << "pipe";
    }
    void readOfWhatIsNoFileFails()
    {
        QFETCH(QString, kind);
        const QString path = local("/r/a.txt");
        QVERIFY(QDir().mkpath(kind == "folder" ? path : QFileInfo(path).path()));
        if (kind == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QCOMPARE(readBlock(6, 0, docs("/r/a.txt")).result, -1);
        QDir(path).removeRecursively();
        QFile::remove(path);
    }

    // ---- open, download, upload

    void openOfACachedFileOpensItAtOnce()
    {
        DriveFixture::writeLocal(local("/r/a.txt"), "mine");
        QCOMPARE(ask("open|" + docs("/r/a.txt")), QByteArray("s_ok"));
        QCOMPARE(platform::takeShellOpened(), QStringList{local("/r/a.txt")});
        QVERIFY(!FileMgr::instance()->hasTasks());
        QCoreApplication::sendPostedEvents();
        QVERIFY(loadingDialogs().isEmpty());
    }

    // Each file without a local copy gets an urgent download and its own
    // loading dialog, which opens the file once it is there.
    void openOfFilesNotCachedLoadsThem()
    {
        QCOMPARE(ask("open|" + docs("/r/a.txt")), QByteArray("s_ok"));
        QCOMPARE(ask("open|" + docs("/r/b.txt")), QByteArray("s_ok"));
        QCOMPARE(refreshedOf({"/r", "/m"}), QStringList{"/r"});
        // Each file loading or opened; what was opened is taken once, and kept.
        QStringList opened;
        TRY_COMPARE((opened += platform::takeShellOpened(), loadingDialogs().size() + opened.size()), 2);
        TRY_VERIFY((opened += platform::takeShellOpened(), opened.size() == 2));
        opened.sort();
        QCOMPARE(opened, (QStringList{local("/r/a.txt"), local("/r/b.txt")}));
        QCOMPARE(fileContent(local("/r/b.txt")), QByteArray("server b"));
        TRY_VERIFY(loadingDialogs().isEmpty());
    }

    void downloadAndUploadQueueTransfers()
    {
        QCOMPARE(ask("download|" + docs("/r/a.txt")), QByteArray("s_ok"));
        int level = -1;
        QVERIFY(downloadState("/r/a.txt", &level) != TASK_NONE);
        QCOMPARE(level, int(LEVEL_NORMAL));
        TRY_COMPARE(fileContent(local("/r/a.txt")), QByteArray("server a"));
        QCOMPARE(refreshedOf({"/r"}), QStringList{"/r"});

        DriveFixture::writeLocal(local("/r/a.txt"), "changed here");
        QCOMPARE(ask("upload|" + docs("/r/a.txt")), QByteArray("s_ok"));
        TRY_COMPARE(fx->server->model().fileContent(kLib, "/r/a.txt").value_or(""), QByteArray("changed here"));
    }

    void otherActionWordsDoNothing()
    {
        QCOMPARE(APPProgram::instance()->fileAction("delete", docs("/r/a.txt")), 0);
        QCOMPARE(APPProgram::instance()->fileAction("Open", docs("/r/a.txt")), 0);
        QVERIFY(!FileMgr::instance()->hasTasks());
    }

    // ---- creatFile, removeFile, renameFile

    void createMakesItemsInTheCacheOnly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("attributes");
        QTest::addColumn<bool>("folder");
        QTest::newRow("folder") << "/m/new folder" << 0x10 << true;
        QTest::newRow("folder with other bits") << "/m/deep/er" << 0x12 << true;
        QTest::newRow("file") << "/m/new.txt" << 0x20 << false;
    }
    void createMakesItemsInTheCacheOnly()
    {
        QFETCH(QString, path);
        QFETCH(int, attributes);
        QFETCH(bool, folder);
        QCOMPARE(ask(QStringLiteral("creatFile|%1|%2|99").arg(docs(path)).arg(attributes)), QByteArray("s_ok"));
        QCOMPARE(QFileInfo(local(path)).isDir(), folder);
        QCOMPARE(QFileInfo(local(path)).isFile(), !folder);
        QCOMPARE(requestsWithMethod("POST"), 0);
        QCOMPARE(refreshedOf({QFileInfo(path).path()}), QStringList{QFileInfo(path).path()});
    }

    void createKeepsAnExistingFile()
    {
        DriveFixture::writeLocal(local("/r/a.txt"), "kept");
        QCOMPARE(ask("creatFile|" + docs("/r/a.txt") + "|32|0"), QByteArray("s_ok"));
        QCOMPARE(fileContent(local("/r/a.txt")), QByteArray("kept"));
    }

    void removeDeletesOnTheServerAndInTheListing()
    {
        int code = 0;
        QCOMPARE(onClientThread([&] { return AppMgr::requestAllRepoFiles(kLib, "/r", &code); }).size(), size_t(2));
        DriveFixture::writeLocal(local("/r/a.txt"), "server a");
        QCOMPARE(ask("removeFile|" + docs("/r/a.txt")), QByteArray("s_ok"));
        QVERIFY(!fx->server->model().exists(kLib, "/r/a.txt"));
        QVERIFY(!QFile::exists(local("/r/a.txt")));
        QCOMPARE(refreshedWithin({"/r"}, 1), QStringList{"/r"});
        const auto listing = onClientThread([&] { return AppMgr::requestAllRepoFiles(kLib, "/r", &code); });
        QCOMPARE(int(listing.size()), 1);
        QCOMPARE(listing.front().name, QStringLiteral("b.txt"));
        QCOMPARE(fx->listingRequests(kLib), 1); // patched, not listed again
    }

    void renameRenamesOnTheServerAndInTheListing()
    {
        int code = 0;
        onClientThread([&] { return AppMgr::requestAllRepoFiles(kLib, "/r", &code); });
        QCOMPARE(ask("renameFile|" + docs("/r/a.txt") + "|c.txt"), QByteArray("s_ok"));
        QVERIFY(fx->server->model().exists(kLib, "/r/c.txt"));
        QCOMPARE(refreshedWithin({"/r"}, 1), QStringList{"/r"});
        const auto listing = onClientThread([&] { return AppMgr::requestAllRepoFiles(kLib, "/r", &code); });
        QCOMPARE(int(listing.size()), 2);
        QCOMPARE(listing.front().name, QStringLiteral("c.txt"));
    }

    // ---- moveFile

    void serverItemsMoveWithTheirLocalCopies_data()
    {
        QTest::addColumn<int>("copy");
        QTest::addColumn<QString>("sourceForm");
        QTest::newRow("move") << 0 << "drive path";
        QTest::newRow("copy") << 1 << "drive path";
        QTest::newRow("move, path below the drive") << 0 << "below the drive";
    }
    void serverItemsMoveWithTheirLocalCopies()
    {
        QFETCH(int, copy);
        QFETCH(QString, sourceForm);
        DriveFixture::writeLocal(local("/r/b.txt"), "local b");
        QStringList sources;
        for (const char *name : {"a.txt", "b.txt"}) {
            const QString below = QStringLiteral("/My Repositories/Docs/r/") + name;
            sources << (sourceForm == "drive path" ? drive(below) : below);
        }
        int code = 0;
        for (const QString &folder : {QStringLiteral("/r"), QStringLiteral("/m")})
            onClientThread([&] { return AppMgr::requestAllRepoFiles(kLib, folder, &code); });

        QCOMPARE(ask(QStringLiteral("moveFile|%1|%2|%3").arg(sources.join('&'), docs("/m")).arg(copy)),
                 QByteArray("s_ok"));
        const QList<RecordedRequest> calls =
            fx->server->requestsTo("/api2/repos/" + kLib + (copy ? "/fileops/copy/" : "/fileops/move/"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().formValue("file_names"), QStringLiteral("a.txt:b.txt"));
        QVERIFY(fx->server->model().exists(kLib, "/m/a.txt"));
        QCOMPARE(fx->server->model().exists(kLib, "/r/a.txt"), copy != 0);
        TRY_COMPARE(fileContent(local("/m/b.txt")), QByteArray("local b"));
        QCOMPARE(QFile::exists(local("/r/b.txt")), copy != 0);
        QVERIFY(FolderMgr::instance()->dirId(kLib, "/m").isEmpty());
        QCOMPARE(FolderMgr::instance()->dirId(kLib, "/r").isEmpty(), copy == 0);
        // Each folder once, in no particular order.
        QStringList refreshed = refreshedWithin({"/r", "/m"}, copy ? 1 : 2);
        refreshed.sort();
        QCOMPARE(refreshed, copy ? QStringList{"/m"} : (QStringList{"/m", "/r"}));
    }

    void failedServerMoveLeavesTheLocalCopies()
    {
        DriveFixture::writeLocal(local("/r/a.txt"), "local a");
        fx->server->addFault(FaultRule::answer("/api2/repos/" + kLib + "/fileops/move/", 500));
        BoxAnswerer answerer(BoxAnswerer::PressOk);
        QCOMPARE(ask("moveFile|" + docs("/r/a.txt") + "|" + docs("/m") + "|0"), QByteArray("s_fail"));
        TRY_COMPARE(answerer.texts, QStringList{"Move file failed! Please try again later!"});
        QTest::qWait(100);
        QVERIFY(QFile::exists(local("/r/a.txt")));
        QVERIFY(!QFile::exists(local("/m/a.txt")));
    }

    // An account that takes over while the server copies or moves owns
    // neither the local copies nor the listings: they stay as they are, and
    // the command fails.
    void moveFailsWhenTheAccountChangesDuringTheServerWait_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addRow("move") << "move";
        QTest::addRow("copy") << "copy";
    }

    void moveFailsWhenTheAccountChangesDuringTheServerWait()
    {
        QFETCH(QString, op);
        DriveFixture::writeLocal(local("/r/a.txt"), "local a");
        int code = 0;
        for (const QString &folder : {QStringLiteral("/r"), QStringLiteral("/")}) // no listing wait
            onClientThread([&] { return AppMgr::requestAllRepoFiles(kLib, folder, &code); });
        const QString endpoint = "/api2/repos/" + kLib + "/fileops/" + op + "/";
        fx->server->addFault(FaultRule::hold(endpoint));
        // The account takes over once the server has the request, and the server answers after.
        QTimer takeOver;
        connect(&takeOver, &QTimer::timeout, this, [&] {
            if (fx->server->requestsTo(endpoint).isEmpty())
                return;
            takeOver.stop();
            APPProgram::instance()->setAccount(fx->account);
            fx->server->clearFaults();
            fx->server->releaseHeld();
        });
        takeOver.start(10);
        const QString copyFlag = op == "copy" ? "1" : "0";
        QCOMPARE(ask("moveFile|" + docs("/r/a.txt") + "|" + docs("/m") + "|" + copyFlag), QByteArray("s_fail"));
        QCOMPARE(fx->server->requestsTo(endpoint).size(), 1);
        QTest::qWait(200);
        QCOMPARE(fileContent(local("/r/a.txt")), QByteArray("local a"));
        QVERIFY(!QFile::exists(local("/m/a.txt")));
    }

    void itemsFromSeveralFoldersAreRefused()
    {
        fx->server->model().writeFile(kLib, "/m/c.txt", "c", T);
        DriveFixture::writeLocal(local("/r/a.txt"), "local a");
        const QByteArray reply =
            ask("moveFile|" + docs("/r/a.txt") + "&" + docs("/m/c.txt") + "|" + docs("") + "|0");
        QCOMPARE(reply, QByteArray("s_fail"));
        QCOMPARE(requestsWithMethod("POST"), 0);
        QVERIFY(fx->server->model().exists(kLib, "/r/a.txt"));
        QTest::qWait(100);
        QVERIFY(QFile::exists(local("/r/a.txt")));
    }

    // "&" joins the sources and may stand in a name as well: a list whose
    // pieces are not all whole paths would name other items, and is refused.
    void sourcesThatSplitANameAreRefused_data()
    {
        QTest::addColumn<QString>("sources");
        QTest::newRow("drive item holding &") << docs("/r/a.txt&b.txt") + "&";
        QTest::newRow("drive item ending in &") << docs("/r/a.txt&") + "&" + docs("/r/b.txt") + "&";
        QTest::newRow("last drive item ending in &") << docs("/r/a.txt&") + "&";
        QTest::newRow("drive folder ending in &") << docs("/r&/x.txt") + "&";
        QTest::newRow("drive folder ending in &, \\") << docs("/r&\\x.txt") + "&";
        QTest::newRow("short drive folder ending in &") << "/My Repositories/Docs/r&/x.txt&";
        QTest::newRow("local file holding &") << QDir::homePath() + "/x.txt&y";
    }
    void sourcesThatSplitANameAreRefused()
    {
        QFETCH(QString, sources);
        DriveFixture::writeLocal(local("/r/a.txt"), "local a");
        DriveFixture::writeLocal(QDir::homePath() + "/x.txt", "x");
        QCOMPARE(ask("moveFile|" + sources + "|" + docs("/m") + "|0"), QByteArray("s_fail"));
        QCOMPARE(requestsWithMethod("POST"), 0);
        QTest::qWait(100);
        QVERIFY(QFile::exists(local("/r/a.txt")));
        QVERIFY(QFile::exists(QDir::homePath() + "/x.txt"));
        QCOMPARE(QDir(local("/m")).entryList(QDir::Files), QStringList());
    }

    // A source that "&" follows may be only the start of a name: beside a
    // folder "r&", "r" and "/My Repositories/Docs/m" are one item of it,
    // whether the server or the cache alone holds that folder.
    void sourcesThatMayStartALongerNameAreRefused_data()
    {
        QTest::addColumn<QString>("holder"); // who holds a folder "r&"
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("nobody") << "" << QByteArray("s_ok");
        QTest::newRow("the server") << "server" << QByteArray("s_fail");
        QTest::newRow("the cache alone") << "cache" << QByteArray("s_fail");
    }
    void sourcesThatMayStartALongerNameAreRefused()
    {
        QFETCH(QString, holder);
        QFETCH(QByteArray, reply);
        fx->server->model().makeFolder(kLib, "/t");
        if (holder == "server")
            fx->server->model().makeFolder(kLib, "/r&");
        if (holder == "cache")
            QVERIFY(QDir().mkpath(local("/r&")));
        const QString sources = docs("/r") + "&/My Repositories/Docs/m";
        QCOMPARE(ask("moveFile|" + sources + "|" + docs("/t") + "|1"), reply);
        QCOMPARE(fx->server->model().exists(kLib, "/t/r/a.txt"), reply == "s_ok");
        QCOMPARE(fx->server->model().exists(kLib, "/t/m"), reply == "s_ok");
    }

    // Files of the local disk dropped onto a drive folder go into its local
    // cache folder; nothing is sent to the server.
    void localFilesGoIntoTheCache()
    {
        QTemporaryDir outside;
        DriveFixture::writeLocal(outside.filePath("x.txt"), "x");
        DriveFixture::writeLocal(outside.filePath("y.txt"), "y");
        const QString sources = outside.filePath("x.txt") + "&" + outside.filePath("y.txt") + "&";
        QCOMPARE(ask("moveFile|" + sources + "|" + docs("/m") + "|1"), QByteArray("s_ok"));
        TRY_COMPARE(fileContent(local("/m/y.txt")), QByteArray("y"));
        TRY_COMPARE(fileContent(local("/m/x.txt")), QByteArray("x"));
        QVERIFY(QFile::exists(outside.filePath("x.txt")));
        QCOMPARE(requestsWithMethod("POST"), 0);
    }
};

TOVRIN_TEST_MAIN(TestDriveCommands)
#include "tst_drivecommands.moc"
