// The built program over the bridge with command lines that grow: a copy or
// move of thousands of sources, paths deeper or longer than a file system
// holds, the bridge's budget after frames refused or left unfinished, and a
// peer that leaves while its command waits for the server. Other peers are
// answered meanwhile.

#include "common/driveprocessfixture.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "file/path-status.h"
#include "file/repo-tree.h"
#include "mgr/wirecodec.h"

#include <QDeadlineTimer>
#include <future>
#include <poll.h>

using namespace driveprocessfixture;

namespace {

// A peer that has sent its frame; -1 when it could not.
int sentBy(quint16 port, const QByteArray &frame)
{
    const int fd = rawpeer::connectIdle(port);
    if (fd >= 0 && !sendAll(fd, frame)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The status of an item no path can name.
QByteArray unknownItem()
{
    PathInfo info;
    PathStatusRules::apply(PathFacts(), info);
    return AppMgr::packPathInfo(info);
}

} // namespace

class TestDriveLines : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    // Closes peer and waits until its copy or move ends with it. The
    // bridge's time-over ends one too, with the same line: it must not stand
    // in for the peer's leaving. Empty when so, else what went otherwise.
    static QString endsWhenItsPeerLeaves(int peer)
    {
        const QString ended = "copy or move ended with its request (peer gone or time over)";
        const QString timeOver = "no answer by the deadline: the command's failure is answered";
        const int endedBefore = loggedLines(ended);
        const int timedOutBefore = loggedLines(timeOver);
        ::close(peer);
        if (!waitFor([&] { return loggedLines(ended) > endedBefore; }, waits::kSucceedsMs))
            return QStringLiteral("the copy or move did not end");
        if (loggedLines(timeOver) != timedOutBefore)
            return QStringLiteral("the copy or move ended by the bridge's time-over, not for its peer's leaving");
        return QString();
    }

private slots:
    void initTestCase() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    // Thousands of sources whose folder is cached are each looked up at
    // once: the command is answered, the items the server has go, and
    // another peer's listing is answered while it runs.
    void thousandsOfSourcesAreAnswered_data()
    {
        QTest::addColumn<int>("copy");
        QTest::newRow("move") << 0;
        QTest::newRow("copy") << 1;
    }
    void thousandsOfSourcesAreAnswered()
    {
        QFETCH(int, copy);
        const QString base = QStringLiteral("/many-%1").arg(copy);
        FakeModel &model = server->model();
        const int onServer = 3;
        for (int i = 0; i < onServer; ++i)
            model.writeFile(kLib, QStringLiteral("%1/from/f%2.txt").arg(base).arg(i), "f", T);
        model.writeFile(kLib, base + "/to/kept.txt", "k", T);
        model.writeFile(kLib, base + "/other/listed.txt", "l", T);
        // 20,000 look-ups can outlast 25 s in a program slowed by the
        // sanitizers on a loaded machine: the answer, not its speed, is asked.
        QProcessEnvironment patient;
        patient.insert("TOVRIN_ANSWER_WITHIN_MS", "600000");
        QProcess *driver = startDriver(patient);
        startServing(driver);
        QCOMPARE(listedNames(base + "/from").size(), onServer);

        QStringList sources;
        for (int i = 0; i < 20000; ++i)
            sources << docs(QStringLiteral("%1/from/f%2.txt").arg(base).arg(i));
        const QString line = QStringLiteral("moveFile|%1|%2|%3").arg(sources.join('&'), docs(base + "/to")).arg(copy);
        const int mover = sentBy(bridgePort, frameOf(line));
        QVERIFY(mover >= 0);
        QCOMPARE(listedNames(base + "/other"), QStringList{"listed.txt"});
        QCOMPARE(replyOn(mover, 600000), QByteArray("s_ok"));
        ::close(mover);
        for (int i = 0; i < onServer; ++i) {
            const QString name = QStringLiteral("/f%1.txt").arg(i);
            QVERIFY2(model.exists(kLib, base + "/to" + name), qPrintable(name));
            QCOMPARE(model.exists(kLib, base + "/from" + name), copy != 0);
        }
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A copy or move whose sources are longer than any path names nothing:
    // it fails before any look at them, and another peer's listing is
    // answered meanwhile.
    void movesOfSourcesLongerThanAnyPathFail_data()
    {
        QTest::addColumn<QString>("sources");
        const QString halves = QStringLiteral("a/").repeated(8 * 1024 * 1024); // 16 MB
        const QString tooLong = "/" + QString(RepoTree::kMaxDrivePath + 1, 'x');
        QTest::newRow("16 MB below the drive's folder") << "/" + halves;
        QTest::newRow("16 MB of a drive path") << docs("/" + halves);
        QTest::newRow("a long local path before short drive sources")
            << tooLong + "&" + docs("/long/from/f.txt") + "&" + docs("/long/from/g.txt");
    }
    void movesOfSourcesLongerThanAnyPathFail()
    {
        QFETCH(QString, sources);
        FakeModel &model = server->model();
        model.writeFile(kLib, "/long/from/f.txt", "f", T);
        model.writeFile(kLib, "/long/from/g.txt", "g", T);
        model.writeFile(kLib, "/long/to/kept.txt", "k", T);
        model.writeFile(kLib, "/long/other/listed.txt", "l", T);
        // Frames of 32 MiB arrive whole, and are read, however slow the
        // machine: the listing is answered in full, not at its deadline.
        QProcessEnvironment slowFrames;
        slowFrames.insert("TOVRIN_FRAME_WITHIN_MS", "300000");
        QProcess *driver = startDriver(patient(slowFrames));
        startServing(driver);
        const QString moveEndpoint = "/api2/repos/" + kLib + "/fileops/move/";
        const int moves = server->requestsTo(moveEndpoint).size();
        QString line = QStringLiteral("moveFile|%1|%2|0").arg(sources, docs("/long/to"));
        sources.clear();
        const int mover = sentBy(bridgePort, frameOf(line));
        line.clear();
        QVERIFY(mover >= 0);
        QCOMPARE(listedNames("/long/other"), QStringList{"listed.txt"});
        QCOMPARE(replyOn(mover), QByteArray("s_fail"));
        ::close(mover);
        QCOMPARE(server->requestsTo(moveEndpoint).size(), moves);
        QVERIFY(model.exists(kLib, "/long/from/f.txt"));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A peer leaves while its move still looks at the target folder: the
    // move ends there and is never sent, and the next move into that
    // folder gets its turn.
    void peerLeavesBeforeItsMoveIsSent()
    {
        FakeModel &model = server->model();
        model.writeFile(kLib, "/left/a/X.txt", "x", T);
        model.writeFile(kLib, "/left/a/Y.txt", "y", T);
        model.writeFile(kLib, "/left/b/kept.txt", "k", T);
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(listedNames("/left/a").size(), 2);
        const QString listing = "/api2/repos/" + kLib + "/dir/";
        const QString moveEndpoint = "/api2/repos/" + kLib + "/fileops/move/";
        const int moves = server->requestsTo(moveEndpoint).size();
        FaultRule held = FaultRule::hold(listing);
        held.times = 1;
        server->addFault(held);
        const int listed = server->requestsTo(listing).size();
        const int peer =
            sentBy(bridgePort, frameOf(QStringLiteral("moveFile|%1&|%2|0").arg(docs("/left/a/X.txt"), docs("/left/b"))));
        QVERIFY(peer >= 0);
        QVERIFY(waitFor([&] { return server->requestsTo(listing).size() == listed + 1; }));
        const QString left = endsWhenItsPeerLeaves(peer);
        QVERIFY2(left.isEmpty(), qPrintable(left));
        server->releaseHeld();

        QCOMPARE(AppMgr::requestMsg(QStringLiteral("moveFile|%1&|%2|0").arg(docs("/left/a/Y.txt"), docs("/left/b"))),
                 QByteArray("s_ok"));
        QVERIFY(model.exists(kLib, "/left/b/Y.txt"));
        QCOMPARE(server->requestsTo(moveEndpoint).size(), moves + 1);
        QVERIFY(model.exists(kLib, "/left/a/X.txt"));
        QVERIFY(!model.exists(kLib, "/left/b/X.txt"));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A drop of a file from the local disk whose peer leaves while it waits
    // for the folder's turn (a rename there is held at the server) copies
    // nothing once the turn comes.
    void dropWhosePeerLeftBeforeItsTurnDoesNothing()
    {
        FakeModel &model = server->model();
        model.writeFile(kLib, "/gone-drop/b/kept.txt", "k", T);
        const QString outside = QDir::homePath() + "/outside-drop/dropped.txt";
        DriveFixture::writeLocal(outside, "dropped");
        QProcess *driver = startDriver(patient());
        startServing(driver);
        const QString renameEndpoint = "/api2/repos/" + kLib + "/file/";
        FaultRule renameHeld = FaultRule::hold(renameEndpoint);
        renameHeld.method = "POST";
        renameHeld.times = 1;
        server->addFault(renameHeld);
        const int renames = server->requestsTo(renameEndpoint).size();
        auto renaming = std::async(std::launch::async, [&] {
            return AppMgr::requestMsg("renameFile|" + docs("/gone-drop/b/kept.txt") + "|kept2.txt");
        });
        TRY_VERIFY(server->requestsTo(renameEndpoint).size() == renames + 1);
        const auto waiting = [] { return dailylog::lines(configDir()).filter("waits for the one before it").size(); };
        const int lined = waiting();
        const int peer =
            sentBy(bridgePort, frameOf(QStringLiteral("moveFile|%1&|%2|1").arg(outside, docs("/gone-drop/b"))));
        QVERIFY(peer >= 0);
        TRY_VERIFY(waiting() == lined + 1);
        const QString left = endsWhenItsPeerLeaves(peer);
        QVERIFY2(left.isEmpty(), qPrintable(left));

        server->releaseHeld();
        QCOMPARE(renaming.get(), QByteArray("s_ok"));
        // Its turn came before this one's.
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs("/gone-drop/b/after.txt") + "|128|0"), QByteArray("s_ok"));
        QVERIFY(QFileInfo::exists(cached("/gone-drop/b/after.txt")));
        QVERIFY(!QFileInfo::exists(cached("/gone-drop/b/dropped.txt")));
        QCOMPARE(fileContent(outside), QByteArray("dropped"));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A peer leaves while its move lists the target afresh in the turns of
    // both folders (the listing held at the server; the looks before the
    // turns list the folders above alone): the move ends there, its turns go
    // with it, and a creatFile in each folder is served while that listing is
    // still held, not once the move would have given up on it.
    void peerLeavingLetsGoOfItsMovesTurns()
    {
        FakeModel &model = server->model();
        model.writeFile(kLib, "/gone-turns/a/X.txt", "x", T);
        model.writeFile(kLib, "/gone-turns/b/kept.txt", "k", T);
        QProcess *driver = startDriver(patient());
        startServing(driver);
        const QString listing = "/api2/repos/" + kLib + "/dir/";
        const QString moveEndpoint = "/api2/repos/" + kLib + "/fileops/move/";
        const int moves = server->requestsTo(moveEndpoint).size();
        // The listings of the target, answered or still held.
        const auto targetListings = [&] {
            QList<RecordedRequest> found;
            for (const RecordedRequest &request : server->requestsTo(listing)) {
                if (request.queryValue("p") == "/gone-turns/b")
                    found << request;
            }
            return found;
        };
        FaultRule held = FaultRule::hold(listing);
        held.query = {{"p", "/gone-turns/b"}};
        held.times = 1; // the move's; a create lists the folder of its own
        server->addFault(held);
        const int peer = sentBy(bridgePort, frameOf(QStringLiteral("moveFile|%1&|%2|0")
                                                        .arg(docs("/gone-turns/a/X.txt"), docs("/gone-turns/b"))));
        QVERIFY(peer >= 0);
        TRY_VERIFY(targetListings().size() == 1);
        const QString left = endsWhenItsPeerLeaves(peer);
        QVERIFY2(left.isEmpty(), qPrintable(left));

        const QString gaveUp = "copy or move refused: the target folder was not listed in time";
        const int gaveUpBefore = loggedLines(gaveUp);
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs("/gone-turns/a/new.txt") + "|128|0"), QByteArray("s_ok"));
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs("/gone-turns/b/new.txt") + "|128|0"), QByteArray("s_ok"));
        QCOMPARE(loggedLines(gaveUp), gaveUpBefore);
        QCOMPARE(targetListings().first().status, 0);
        server->clearFaults();
        server->releaseHeld();
        QStringList names = listedNames("/gone-turns/b");
        names.sort();
        QCOMPARE(names, (QStringList{"kept.txt", "new.txt"}));
        QCOMPARE(server->requestsTo(moveEndpoint).size(), moves);
        QVERIFY(model.exists(kLib, "/gone-turns/a/X.txt"));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A path longer than a file system holds, or deeper than one that long
    // could go, names nothing: the command gets its failure answer at once,
    // and another peer's listing is answered meanwhile.
    void pathsNoFileSystemHoldsFailAtOnce_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray unknown = unknownItem();
        const QByteArray noFolder = AppMgr::packFileList(LISTING_NOT_FOUND, {});
        const QByteArray failedListing = AppMgr::packFileList(LISTING_FAILED, {});
        QTest::newRow("status, a million folders deep") << "getPathInfo" << 1000000 << 1 << unknown;
        QTest::newRow("status, longer than a path may be") << "getPathInfo" << 3 << 1500 << unknown;
        QTest::newRow("listing, a million folders deep") << "getAllRepoFiles" << 1000000 << 1 << failedListing;
        QTest::newRow("listing, longer than a path may be") << "getAllRepoFiles" << 3 << 1500 << noFolder;
        QTest::newRow("remove, a million folders deep") << "removeFile" << 1000000 << 1 << QByteArray("s_fail");
        QTest::newRow("remove, longer than a path may be") << "removeFile" << 3 << 1500 << QByteArray("s_fail");
    }
    void pathsNoFileSystemHoldsFailAtOnce()
    {
        QFETCH(QString, command);
        QFETCH(int, levels);
        QFETCH(int, nameLength);
        QFETCH(QByteArray, answer);
        server->model().writeFile(kLib, "/deep-other/listed.txt", "l", T);
        QProcess *driver = startDriver();
        startServing(driver);
        const QString level = "/" + QString(nameLength, 'a');
        QString path = level.repeated(levels);
        QString line = command + "|" + (command == "getAllRepoFiles" ? kLib + "|" + path : docs(path));
        path.clear();
        const int asker = sentBy(bridgePort, frameOf(line));
        line.clear();
        QVERIFY(asker >= 0);
        QCOMPARE(listedNames("/deep-other"), QStringList{"listed.txt"});
        QCOMPARE(replyOn(asker), answer);
        ::close(asker);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // Frames of the largest size, two of each kind, fill the bridge's whole
    // budget should either kind keep its room: ones whose line no command
    // needs, answered with their failure, and ones whose peer leaves before
    // they are whole. Their room goes back: a large written block is served
    // at once.
    void budgetReturnsAfterRefusedAndLeftFrames()
    {
        DriveFixture::writeLocal(cached("/budget/w.bin"), "");
        // 64 MiB frames arrive whole however slow the machine: the room of
        // frames the program dropped for their time would prove nothing.
        QProcessEnvironment slowFrames;
        slowFrames.insert("TOVRIN_FRAME_WITHIN_MS", "300000");
        QProcess *driver = startDriver(slowFrames);
        startServing(driver);
        // The largest frame: the line, as UTF-16, and an empty payload.
        const QString prefix = "getPathInfo|" + docs("/budget/");
        const int padding = (AppMgr::kMaxFrameBody - 8) / 2 - prefix.size();
        const QByteArray tooLong = frameOf(prefix + QString(padding, 'p'));
        QCOMPARE(AppMgr::bounds().frameBudget, 2 * qint64(AppMgr::kMaxFrameBody));
        for (int i = 0; i < 2; ++i) {
            const int refused = sentBy(bridgePort, tooLong);
            QVERIFY(refused >= 0);
            QCOMPARE(replyOn(refused), unknownItem());
            ::close(refused);
        }
        const QString begun =
            QStringLiteral("frame stalled, waiting on until its time is over; state: QAbstractSocket::ConnectedState");
        QByteArray largest(4, '\0');
        qToLittleEndian<qint32>(AppMgr::kMaxFrameBody, largest.data());
        for (int i = 0; i < 2; ++i) {
            const int begunBefore = loggedLines(begun);
            const int left = sentBy(bridgePort, largest + QByteArray(1 << 20, 'x'));
            QVERIFY(left >= 0);
            QVERIFY(waitFor([&] { return loggedLines(begun) > begunBefore; }));
            ::close(left);
        }

        const QByteArray data = patterned(1 << 20);
        const int writer = sentBy(
            bridgePort, wire::request(QStringLiteral("writeFile|%1|0|%2").arg(data.size()).arg(docs("/budget/w.bin")),
                                      data));
        QVERIFY(writer >= 0);
        // Once the frames left behind are gone, not once their time (far
        // beyond this wait) ran out.
        QCOMPARE(replyOn(writer), wire::i32(data.size()));
        ::close(writer);
        QVERIFY(fileContent(cached("/budget/w.bin")) == data);
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A peer leaves while its copy waits for the server; the server's answer
    // then comes. The program lives on, the item is copied once, and its
    // name in the target folder is the one it had.
    void peerLeavesWhileItsCopyWaits()
    {
        FakeModel &model = server->model();
        model.writeFile(kLib, "/gone/a/X.txt", "x", T);
        model.writeFile(kLib, "/gone/b/kept.txt", "k", T);
        const QString endpoint = "/api2/repos/" + kLib + "/fileops/copy/";
        server->addFault(FaultRule::hold(endpoint));
        QProcess *driver = startDriver();
        startServing(driver);
        const int before = server->requestsTo(endpoint).size();
        const int peer = sentBy(bridgePort, frameOf(QStringLiteral("moveFile|%1&|%2|1")
                                                        .arg(docs("/gone/a/X.txt"), docs("/gone/b"))));
        QVERIFY(peer >= 0);
        QVERIFY(waitFor([&] { return server->requestsTo(endpoint).size() == before + 1; }));
        ::close(peer);
        server->clearFaults();
        server->releaseHeld();
        QVERIFY(waitFor([&] { return model.exists(kLib, "/gone/b/X.txt"); }));
        const QStringList expected{"X.txt", "kept.txt"};
        QVERIFY(waitFor([&] {
            QStringList names = listedNames("/gone/b");
            names.sort();
            return names == expected;
        }));
        QCOMPARE(server->requestsTo(endpoint).size(), before + 1);
        QVERIFY(model.exists(kLib, "/gone/a/X.txt"));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }
};

TOVRIN_TEST_MAIN(TestDriveLines)
#include "tst_drivelines.moc"
