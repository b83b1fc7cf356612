// The built program over the bridge at the cache folder's edges: a link in
// an item's place, a file dropped from the local disk beside a name that is
// being downloaded, and commands that come after their peer gave them up.

#include "common/driveprocessfixture.h"
#include "common/testmain.h"
#include "mgr/wirecodec.h"

#include <QDeadlineTimer>
#include <poll.h>
#include <unistd.h>

using namespace driveprocessfixture;

namespace {

QByteArray frameWith(const QString &commandLine, const QByteArray &payload)
{
    QByteArray frame = AppMgr::packRequest(commandLine, payload);
    const qint32 length = qToLittleEndian<qint32>(frame.size());
    frame.prepend(reinterpret_cast<const char *>(&length), 4);
    return frame;
}

} // namespace

class TestDriveEdges : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    // Whether a GET of the item's download address reached the server.
    bool downloadAsked(const QString &path) const
    {
        const QString address = "/api2/repos/" + kLib + "/file/";
        for (const RecordedRequest &request : server->requests()) {
            if (!request.path.startsWith(address))
                continue;
            for (const auto &pair : request.query) {
                if (pair.second == path)
                    return true;
            }
        }
        return false;
    }

private slots:
    void initTestCase() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    // A link in a cached folder, pointing nowhere or at a file outside the
    // cache, is neither followed nor replaced: nothing is made or changed
    // where it points, and the command fails.
    void createdFileGoesThroughNoLink_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("dangling") << true;
        QTest::newRow("to a file outside") << false;
    }
    void createdFileGoesThroughNoLink()
    {
        QFETCH(bool, dangling);
        const QString folder = "/linked-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        server->model().makeFolder(kLib, folder);
        const QString outside = QDir::homePath() + folder + "-outside.txt";
        QFile::remove(outside);
        if (!dangling)
            DriveFixture::writeLocal(outside, "outside");
        QVERIFY(QDir().mkpath(cached(folder)));
        QVERIFY(QFile::link(outside, cached(folder + "/X.txt")));
        QProcess *driver = startDriver();
        startServing(driver);

        QCOMPARE(AppMgr::requestMsg(QStringLiteral("creatFile|%1|0|0").arg(docs(folder + "/X.txt"))),
                 QByteArray("s_fail"));
        QCOMPARE(QFileInfo::exists(outside), !dangling);
        if (!dangling)
            QCOMPARE(fileContent(outside), QByteArray("outside"));
        QVERIFY(QFileInfo(cached(folder + "/X.txt")).isSymLink());
        QVERIFY(writeThroughDrive(docs(folder + "/X.txt"), "written") == false);
        QCOMPARE(QFileInfo::exists(outside), !dangling);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A file from the local disk dropped into a folder while X.bin, which
    // the server holds, downloads there: the drop takes a name of its own,
    // and the download goes on, its name left to it.
    void droppedFileLeavesTheDownloadOfAListedName()
    {
        const QString folder = "/drop-beside-download";
        const QString file = folder + "/X.bin";
        server->model().writeFile(kLib, file, patterned(700000), T);
        // Under way when the drop comes, and long after.
        server->addFault(slowDownloads());
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(AppMgr::requestMsg("download|" + docs(file)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return !partialFiles().isEmpty(); }));
        const QString partial = SettingMg::instance()->tmpDataDir() + "/" + partialFiles().first();

        const QString dropped = QDir::homePath() + "/to-drop/X.bin";
        DriveFixture::writeLocal(dropped, "dropped bytes");
        int copy = 1;
        QCOMPARE(AppMgr::requestMoveFile(dropped + "&", docs(folder), &copy), 0);
        QVERIFY(waitFor([&] { return fileContent(cached(folder + "/X (1).bin")) == "dropped bytes"; }));
        // Two more pieces come after the drop: the client did not hang up.
        const qint64 atDrop = QFileInfo(partial).size();
        QVERIFY(waitFor([&] { return QFileInfo(partial).size() > atDrop + 8192; }));
        QCOMPARE(QDir(cached(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"X (1).bin"});
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A command whose frame took longer to arrive than the peer waits for
    // its answer was given up as failed: it gets its failure answer and does
    // nothing. A command of the same kind sent in time afterwards runs, so
    // that the late one would have run first.
    void commandPastItsDeadlineDoesNothing_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("creatFile") << "creatFile";
        QTest::newRow("writeFile") << "writeFile";
        QTest::newRow("download") << "download";
        QTest::newRow("upload") << "upload";
    }
    void commandPastItsDeadlineDoesNothing()
    {
        QFETCH(QString, word);
        const QString folder = "/late-" + word;
        FakeModel &model = server->model();
        model.makeFolder(kLib, folder);
        model.writeFile(kLib, folder + "/late.txt", "server late", T);
        model.writeFile(kLib, folder + "/timely.txt", "server timely", T);
        const QByteArray local = "local only";
        if (word == "writeFile" || word == "upload") {
            DriveFixture::writeLocal(cached(folder + "/late-local.txt"), local);
            DriveFixture::writeLocal(cached(folder + "/timely-local.txt"), local);
        } else {
            QVERIFY(QDir().mkpath(cached(folder)));
        }
        QProcessEnvironment environment;
        const int answerWithinMs = 3000;
        environment.insert("TOVRIN_ANSWER_WITHIN_MS", QString::number(answerWithinMs));
        // The frame is given all the time it takes: only the answer's deadline passes.
        environment.insert("TOVRIN_FRAME_WITHIN_MS", "600000");
        QProcess *driver = startDriver(environment);
        startServing(driver);

        const auto line = [&](const QString &name) {
            if (word == "creatFile")
                return QStringLiteral("creatFile|%1|0|0").arg(docs(folder + "/" + name + "-new.txt"));
            if (word == "writeFile")
                return QStringLiteral("writeFile|4|0|%1").arg(docs(folder + "/" + name + "-local.txt"));
            if (word == "download")
                return "download|" + docs(folder + "/" + name + ".txt");
            return "upload|" + docs(folder + "/" + name + "-local.txt");
        };
        const QByteArray payload = word == "writeFile" ? QByteArray("EDIT") : QByteArray();
        const QByteArray frame = frameWith(line("late"), payload);
        const QString begun =
            QStringLiteral("frame stalled, waiting on until its time is over; state: QAbstractSocket::ConnectedState");
        const int begunBefore = loggedLines(begun);
        const int peer = rawpeer::connectIdle(bridgePort);
        QVERIFY(peer >= 0);
        QVERIFY(sendAll(peer, frame.left(6)));
        // Past the deadline, which runs from the frame's first bytes: the
        // program has taken them in once it sees the frame stall.
        QVERIFY(waitFor([&] { return loggedLines(begun) > begunBefore; }));
        QTest::qWait(answerWithinMs);
        QVERIFY(sendAll(peer, frame.mid(6)));
        const QByteArray failure = word == "writeFile" ? WireCodec::packResult(-1) : WireCodec::rawReply(-1);
        QCOMPARE(replyOn(peer), failure);
        ::close(peer);

        if (word == "creatFile") {
            QCOMPARE(AppMgr::requestMsg(line("timely")), QByteArray("s_ok"));
            QVERIFY(QFileInfo::exists(cached(folder + "/timely-new.txt")));
            QVERIFY(!QFileInfo::exists(cached(folder + "/late-new.txt")));
        } else if (word == "writeFile") {
            QCOMPARE(AppMgr::requestWriteFile("EDIT", 4, 0, docs(folder + "/timely-local.txt")), 4);
            QCOMPARE(fileContent(cached(folder + "/late-local.txt")), local);
        } else if (word == "download") {
            QCOMPARE(AppMgr::requestMsg(line("timely")), QByteArray("s_ok"));
            QVERIFY(waitFor([&] { return fileContent(cached(folder + "/timely.txt")) == "server timely"; }));
            QVERIFY(!QFileInfo::exists(cached(folder + "/late.txt")));
            QVERIFY(!downloadAsked(folder + "/late.txt"));
        } else {
            QCOMPARE(AppMgr::requestMsg(line("timely")), QByteArray("s_ok"));
            QVERIFY(waitFor([&] { return model.exists(kLib, folder + "/timely-local.txt"); }));
            QVERIFY(!model.exists(kLib, folder + "/late-local.txt"));
        }
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }
};

TOVRIN_TEST_MAIN(TestDriveEdges)
#include "tst_driveedges.moc"
