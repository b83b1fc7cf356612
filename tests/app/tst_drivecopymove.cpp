// The built program over the bridge: copies and moves whose items arrive
// under another name than they had, whose server answer comes after the
// command gave up waiting, or whose sources are files of the cache itself,
// and arrivals used while their local copy still runs. Local copies, stamps and uploads go where the server put each item, and
// never onto another item.

#include "common/driveprocessfixture.h"
#include "common/testmain.h"
#include "common/waits.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <future>

using namespace driveprocessfixture;

class TestDriveCopyMove : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    // Reads the file through the drive until its local copy is the server's
    // version, stamped.
    void readToSynced(const QString &path, const QByteArray &content)
    {
        QCOMPARE(readWhole(docs(path), content.size()), content);
        QVERIFY(waitFor([&] { return pathStatus(docs(path)) == STATUS_SYNCED; }));
    }

    QString moveCommand(const QString &item, const QString &to, int copy) const
    {
        return QStringLiteral("moveFile|%1&|%2|%3").arg(docs(item), docs(to)).arg(copy);
    }

    QString moveEndpoint(int copy = 0) const
    {
        return "/api2/repos/" + kLib + (copy ? "/fileops/copy/" : "/fileops/move/");
    }

    // How often the program logged that a read, write or change must wait:
    // for a local copy or an arrival, or, a change, for the one before it.
    static int waitsLogged()
    {
        static const QRegularExpression waits(
            QStringLiteral("waits for (a local copy or an arrival at |the one before it|the work at )"));
        return dailylog::lines(configDir()).filter(waits).size();
    }

    // A move (or copy) of item into to, sent from a peer of its own; it
    // returns once the server holds the request until releaseHeld, or the
    // wait ran out.
    std::future<QByteArray> moveHeldAtTheServer(const QString &item, const QString &to, int copy = 0)
    {
        return moveLineHeldAtTheServer(moveCommand(item, to, copy), copy);
    }

    // The same for a whole "moveFile" command line.
    std::future<QByteArray> moveLineHeldAtTheServer(const QString &command, int copy = 0)
    {
        FaultRule held = FaultRule::hold(moveEndpoint(copy));
        held.times = 1;
        server->addFault(held);
        const int moves = server->requestsTo(moveEndpoint(copy)).size();
        auto moving = std::async(std::launch::async, [command] { return AppMgr::requestMsg(command); });
        // The caller checks that it came.
        waitFor([&] { return server->requestsTo(moveEndpoint(copy)).size() == moves + 1; });
        return moving;
    }

    // An edit through the drive whose upload failed once: it waits to go again.
    void editWithAFailedUpload(const QString &path, const QByteArray &edit)
    {
        QVERIFY(writeThroughDrive(docs(path), edit));
        FaultRule refused = FaultRule::answer("/api2/repos/" + kLib + "/update-link/", 500, "{}");
        refused.method = "GET";
        refused.times = 1;
        server->addFault(refused);
        const int before = requestsSent("GET", "/api2/repos/" + kLib + "/update-link/", true);
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(path)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] {
            return requestsSent("GET", "/api2/repos/" + kLib + "/update-link/", true) == before + 1;
        }));
        QVERIFY(waitFor([&] { return pathStatus(docs(path)) != STATUS_UPLOADING; }));
    }

private slots:
    void initTestCase() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    // An item copied or moved into a folder that holds another of its name
    // arrives as "X (1).txt" on the server: its local copy, with the edit
    // not sent yet, goes there, and the other item stays the server's. An
    // upload that failed before a move goes to the new name, never over the
    // other item.
    void itemArrivingUnderATakenName_data()
    {
        QTest::addColumn<int>("copy");
        QTest::addColumn<bool>("uploadFailed");
        QTest::addColumn<bool>("folder"); // the item is a folder holding X.txt
        QTest::addColumn<QString>("targetEnd"); // "/": the target named as "b/"
        QTest::newRow("move") << 0 << false << false << "";
        QTest::newRow("copy") << 1 << false << false << "";
        QTest::newRow("move after a failed upload") << 0 << true << false << "";
        QTest::newRow("folder moved") << 0 << false << true << "";
        QTest::newRow("folder copied") << 1 << false << true << "";
        QTest::newRow("copy into b/") << 1 << false << false << "/";
        QTest::newRow("move after a failed upload into b/") << 0 << true << false << "/";
    }

    void itemArrivingUnderATakenName()
    {
        QFETCH(int, copy);
        QFETCH(bool, uploadFailed);
        QFETCH(bool, folder);
        QFETCH(QString, targetEnd);
        const QString base = "/taken-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove('/');
        const QString item = folder ? "/D" : "/X.txt";
        const QString arrived = folder ? "/D (1)" : "/X (1).txt";
        const QString file = folder ? "/X.txt" : "";
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a" + item + file, "server a", T);
        model.writeFile(kLib, base + "/b" + item + file, "the other one", T);
        QProcess *driver = startDriver();
        startServing(driver);
        readToSynced(base + "/a" + item + file, "server a");
        const QByteArray edit = "edited a, longer";
        QVERIFY(writeThroughDrive(docs(base + "/a" + item + file), edit));
        if (uploadFailed) {
            FaultRule refused = FaultRule::answer("/api2/repos/" + kLib + "/update-link/", 500, "{}");
            refused.method = "GET";
            refused.times = 1;
            server->addFault(refused);
            const int refusals = requestsSent("GET", "/api2/repos/" + kLib + "/update-link/", true);
            QCOMPARE(AppMgr::requestMsg("upload|" + docs(base + "/a" + item)), QByteArray("s_ok"));
            QVERIFY(waitFor([&] {
                return requestsSent("GET", "/api2/repos/" + kLib + "/update-link/", true) == refusals + 1;
            }));
            QVERIFY(waitFor([&] { return pathStatus(docs(base + "/a" + item)) != STATUS_UPLOADING; }));
        }

        QCOMPARE(AppMgr::requestMsg(moveCommand(base + "/a" + item, base + "/b" + targetEnd, copy)),
                 QByteArray("s_ok"));
        QVERIFY(model.exists(kLib, base + "/b" + arrived + file));
        // The local copy follows on a thread of its own.
        QVERIFY2(waitFor([&] { return fileContent(cached(base + "/b" + arrived + file)) == edit; }),
                 fileContent(cached(base + "/b" + arrived + file)).constData());
        QCOMPARE(QFileInfo::exists(cached(base + "/a" + item + file)), copy != 0);
        QCOMPARE(readWhole(docs(base + "/b" + item + file), 13), QByteArray("the other one"));
        QVERIFY(waitFor([&] { return pathStatus(docs(base + "/b" + item + file)) == STATUS_SYNCED; }));
        if (uploadFailed)
            QVERIFY(waitFor([&] { return serverContent(base + "/b" + arrived + file) == edit; }));
        else
            QVERIFY(pathStatus(docs(base + "/b" + arrived + file)) != STATUS_SYNCED);
        QVERIFY(terminate(driver));
        QCOMPARE(serverContent(base + "/b" + item + file), QString("the other one"));
    }

    // A source named twice, also once as a path below the drive's folder,
    // is one item: the server is asked for it once, and it arrives under
    // its own name alone.
    void sourceNamedTwiceIsOneItem_data()
    {
        QTest::addColumn<int>("copy");
        QTest::newRow("move") << 0;
        QTest::newRow("copy") << 1;
    }
    void sourceNamedTwiceIsOneItem()
    {
        QFETCH(int, copy);
        const QString base = QStringLiteral("/twice-%1").arg(copy);
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/X.txt", "x", T);
        model.writeFile(kLib, base + "/b/kept.txt", "k", T);
        QProcess *driver = startDriver();
        startServing(driver);
        readToSynced(base + "/a/X.txt", "x");
        const QString endpoint = "/api2/repos/" + kLib + (copy ? "/fileops/copy/" : "/fileops/move/");
        const int before = server->requestsTo(endpoint).size();
        const QString source = docs(base + "/a/X.txt");
        const QString belowDrive = "/My Repositories/Docs" + base + "/a/X.txt";
        const QString line =
            QStringLiteral("moveFile|%1&%1&%2&|%3|%4").arg(source, belowDrive, docs(base + "/b")).arg(copy);
        QCOMPARE(AppMgr::requestMsg(line), QByteArray("s_ok"));
        const QList<RecordedRequest> sent = server->requestsTo(endpoint).mid(before);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().formValue("file_names"), QString("X.txt"));
        QVERIFY(model.exists(kLib, base + "/b/X.txt"));
        QVERIFY(!model.exists(kLib, base + "/b/X (1).txt"));
        QCOMPARE(model.exists(kLib, base + "/a/X.txt"), copy != 0);
        QVERIFY(waitFor([&] { return fileContent(cached(base + "/b/X.txt")) == "x"; }));
        QVERIFY(terminate(driver));
        expectCleanExit(driver, 0);
    }

    // A copy or move whose arriving names could not be told afterwards is
    // refused before anything is sent: its target folder holds a local item
    // alone under a name it may get, or more items than one listing shows.
    void copyOrMoveWithNamesUnknowableIsRefused_data()
    {
        QTest::addColumn<int>("copy");
        QTest::addColumn<QString>("why");
        QTest::newRow("local item at the new name") << 0 << "local";
        QTest::newRow("local item at the new name, copy") << 1 << "local";
        QTest::newRow("target listing full") << 0 << "full";
    }

    void copyOrMoveWithNamesUnknowableIsRefused()
    {
        QFETCH(int, copy);
        QFETCH(QString, why);
        const QString base = "/refused-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/X.txt", "server a", T);
        model.writeFile(kLib, base + "/b/X.txt", "the other one", T);
        if (why == "full") {
            // Ten pages of a thousand: more than a fresh listing reads.
            for (int i = 0; i < 9999; ++i)
                model.writeFile(kLib, QStringLiteral("%1/b/f%2.txt").arg(base).arg(i), "f", T);
        } else {
            DriveFixture::writeLocal(cached(base + "/b/X (1).txt"), "mine alone");
        }
        QProcess *driver = startDriver();
        startServing(driver);
        server->clearRequests();
        QCOMPARE(AppMgr::requestMsg(moveCommand(base + "/a/X.txt", base + "/b", copy)), QByteArray("s_fail"));
        QCOMPARE(requestsSent("POST", "/api2/repos/" + kLib + "/fileops/"), 0);
        QVERIFY(terminate(driver));
        QVERIFY(model.exists(kLib, base + "/a/X.txt"));
        if (why == "local")
            QCOMPARE(fileContent(cached(base + "/b/X (1).txt")), QByteArray("mine alone"));
    }

    // The server answers the copy or move after the command stopped waiting
    // and answered s_fail: the local copy, with its edit, follows the item
    // to the name the server gave it all the same.
    void lateSuccessCarriesTheLocalSide_data()
    {
        QTest::addColumn<int>("copy");
        QTest::newRow("move") << 0;
        QTest::newRow("copy") << 1;
    }

    void lateSuccessCarriesTheLocalSide()
    {
        QFETCH(int, copy);
        const QString base = "/late-" + QString::fromLatin1(QTest::currentDataTag());
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/X.txt", "server a", T);
        model.writeFile(kLib, base + "/b/X.txt", "the other one", T);
        const QString endpoint = "/api2/repos/" + kLib + (copy ? "/fileops/copy/" : "/fileops/move/");
        server->addFault(FaultRule::hold(endpoint));
        QProcess *driver = startDriver();
        startServing(driver);
        readToSynced(base + "/a/X.txt", "server a");
        const QByteArray edit = "edited a, longer";
        QVERIFY(writeThroughDrive(docs(base + "/a/X.txt"), edit));

        const int sent = server->requestsTo(endpoint).size();
        QCOMPARE(AppMgr::requestMsg(moveCommand(base + "/a/X.txt", base + "/b", copy)), QByteArray("s_fail"));
        QCOMPARE(server->requestsTo(endpoint).size(), sent + 1);
        server->releaseHeld();
        QVERIFY(waitFor([&] { return model.exists(kLib, base + "/b/X (1).txt"); }));
        QVERIFY2(waitFor([&] { return fileContent(cached(base + "/b/X (1).txt")) == edit; }),
                 fileContent(cached(base + "/b/X (1).txt")).constData());
        QCOMPARE(QFileInfo::exists(cached(base + "/a/X.txt")), copy != 0);
        QCOMPARE(readWhole(docs(base + "/b/X.txt"), 13), QByteArray("the other one"));
        QVERIFY(terminate(driver));
    }

    // The server answers a copy or move after the command stopped waiting,
    // or after its peer left: until its local side is done, what it was
    // granted stays held. Another program creates, writes and uploads the
    // name the item arrives under meanwhile: the create waits for the local
    // side, and the drive ends as the server holds it.
    void lateSuccessHoldsItsNamesUntilItsLocalSideIsDone_data()
    {
        QTest::addColumn<int>("copy");
        QTest::addColumn<bool>("peerLeaves");
        QTest::newRow("move") << 0 << false;
        QTest::newRow("copy") << 1 << false;
        QTest::newRow("move whose peer left") << 0 << true;
    }

    void lateSuccessHoldsItsNamesUntilItsLocalSideIsDone()
    {
        QFETCH(int, copy);
        QFETCH(bool, peerLeaves);
        const QString base = "/late-held-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/X.txt", "server a", T);
        model.writeFile(kLib, base + "/b/X.txt", "the other one", T);
        QProcessEnvironment shortWait;
        shortWait.insert("TOVRIN_CHANGE_WAIT_MS", "1000");
        QProcess *driver = startDriver(shortWait);
        startServing(driver);
        readToSynced(base + "/a/X.txt", "server a");

        FaultRule held = FaultRule::hold(moveEndpoint(copy));
        held.times = 1;
        server->addFault(held);
        const auto release = qScopeGuard([this] { server->releaseHeld(); });
        const int sent = server->requestsTo(moveEndpoint(copy)).size();
        const QString command = moveCommand(base + "/a/X.txt", base + "/b", copy);
        if (peerLeaves) {
            const QString ended = "copy or move ended with its request (peer gone or time over)";
            const int endedBefore = loggedLines(ended);
            const int peer = rawpeer::connectIdle(bridgePort);
            QVERIFY(peer >= 0 && sendAll(peer, frameOf(command)));
            QVERIFY(waitFor([&] { return server->requestsTo(moveEndpoint(copy)).size() == sent + 1; }));
            ::close(peer);
            QVERIFY(waitFor([&] { return loggedLines(ended) > endedBefore; }));
        } else {
            QCOMPARE(AppMgr::requestMsg(command), QByteArray("s_fail"));
            QCOMPARE(server->requestsTo(moveEndpoint(copy)).size(), sent + 1);
        }

        const QString arrival = base + "/b/X (1).txt";
        const int waits = waitsLogged();
        const QString create = "creatFile|" + docs(arrival) + "|128|0";
        auto creating = std::async(std::launch::async, [create] { return AppMgr::requestMsg(create); });
        const auto answered = [&] { return creating.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        QVERIFY(waitFor([&] { return waitsLogged() > waits || answered(); }));
        const bool waited = !answered();
        server->releaseHeld();
        QCOMPARE(creating.get(), QByteArray("s_ok"));
        QVERIFY2(waited, "the create of the arrival's name went ahead of the local side");
        const QByteArray mine = "written by another program";
        QVERIFY(writeThroughDrive(docs(arrival), mine));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(arrival)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return serverContent(arrival) == mine; }));
        QVERIFY(!model.exists(kLib, base + "/b/X (2).txt"));
        QCOMPARE(listedNames(base + "/a"), copy ? QStringList{"X.txt"} : QStringList{});
        QCOMPARE(listedNames(base + "/b"), (QStringList{"X (1).txt", "X.txt"}));
        QVERIFY(terminate(driver));
    }

    // A move of an item into the folder it is in goes to the server, and the
    // drive shows what the server did: the item, with its edit not sent
    // yet, under the numbered name the server gave it, under its own where
    // the server left it, and the refusal where it refused. Another
    // client's numbered file that came while the server worked is not the
    // item: the edit stays with the item, and the other file keeps its bytes.
    void moveIntoItsOwnFolderShowsWhatTheServerDid_data()
    {
        using Way = FakeServerOptions::MoveInPlace;
        QTest::addColumn<int>("way");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("name"); // the item's name afterwards
        QTest::addColumn<bool>("another"); // another client adds "a (1).txt" while the server works
        QTest::newRow("numbered") << int(Way::Number) << QByteArray("s_ok") << "a (1).txt" << false;
        QTest::newRow("left") << int(Way::Nothing) << QByteArray("s_ok") << "a.txt" << false;
        QTest::newRow("refused") << int(Way::Refuse) << QByteArray("s_fail") << "a.txt" << false;
        QTest::newRow("left, another client's numbered file came meanwhile")
            << int(Way::Nothing) << QByteArray("s_ok") << "a.txt" << true;
    }

    void moveIntoItsOwnFolderShowsWhatTheServerDid()
    {
        QFETCH(int, way);
        QFETCH(QByteArray, answer);
        QFETCH(QString, name);
        QFETCH(bool, another);
        const QString base = "/in-place-"
                             + QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/f/a.txt", "server a", T);
        const FakeServerOptions options = server->options();
        const auto restore = qScopeGuard([&] { server->setOptions(options); });
        FakeServerOptions inPlace = options;
        inPlace.moveInPlace = FakeServerOptions::MoveInPlace(way);
        server->setOptions(inPlace);
        QProcess *driver = startDriver();
        startServing(driver);
        readToSynced(base + "/f/a.txt", "server a");
        const QByteArray edit = "edited a, longer";
        QVERIFY(writeThroughDrive(docs(base + "/f/a.txt"), edit));

        const int sent = server->requestsTo(moveEndpoint()).size();
        const QString over = "the local side of a copy or move into " + base + "/f is over";
        const int overBefore = loggedLines(over);
        const QByteArray theirs = "another client's file";
        QStringList listed{name};
        if (another) {
            auto moving = moveHeldAtTheServer(base + "/f/a.txt", base + "/f");
            QCOMPARE(server->requestsTo(moveEndpoint()).size(), sent + 1);
            model.writeFile(kLib, base + "/f/a (1).txt", theirs, T);
            server->releaseHeld();
            QCOMPARE(moving.get(), answer);
            listed.prepend("a (1).txt");
        } else {
            QCOMPARE(AppMgr::requestMsg(moveCommand(base + "/f/a.txt", base + "/f", 0)), answer);
            QCOMPARE(server->requestsTo(moveEndpoint()).size(), sent + 1);
        }
        QVERIFY(model.exists(kLib, base + "/f/" + name));
        QVERIFY(waitFor([&] { return loggedLines(over) > overBefore; }));
        QVERIFY2(waitFor([&] { return listedNames(base + "/f") == listed; }),
                 qPrintable(listedNames(base + "/f").join(", ")));
        QCOMPARE(fileContent(cached(base + "/f/" + name)), edit);
        QCOMPARE(pathStatus(docs(base + "/f/" + name)), int(STATUS_LOCAL_CHANGED));
        QCOMPARE(readWhole(docs(base + "/f/" + name), edit.size()), edit);
        if (another) {
            QVERIFY(fileContent(cached(base + "/f/a (1).txt")) != edit);
            QCOMPARE(readWhole(docs(base + "/f/a (1).txt"), theirs.size()), theirs);
            QCOMPARE(serverContent(base + "/f/a (1).txt"), QString::fromUtf8(theirs));
        }
        QVERIFY(terminate(driver));
    }

    // A move into their own folder of a server item and a local item alone:
    // the local item does not move, so a read, write or upload of it while
    // the server works goes on at once, and it keeps its bytes afterwards.
    void localItemOfAnInPlaceMoveIsNotHeld_data()
    {
        QTest::addColumn<QString>("use");
        QTest::newRow("read") << "read";
        QTest::newRow("write") << "write";
        QTest::newRow("upload") << "upload";
    }

    void localItemOfAnInPlaceMoveIsNotHeld()
    {
        QFETCH(QString, use);
        const QString base = "/in-place-local-" + use;
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/f/a.txt", "server a", T);
        QProcess *driver = startDriver(patient());
        startServing(driver);
        readToSynced(base + "/f/a.txt", "server a");
        const QString local = base + "/f/L.txt";
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(local) + "|128|0"), QByteArray("s_ok"));
        const QByteArray mine = "a local item";
        QVERIFY(writeThroughDrive(docs(local), mine));
        QCOMPARE(pathStatus(docs(local)), int(STATUS_LOCAL));

        const auto release = qScopeGuard([this] { server->releaseHeld(); });
        const QString over = "the local side of a copy or move into " + base + "/f is over";
        const int overBefore = loggedLines(over);
        const int moves = server->requestsTo(moveEndpoint()).size();
        const int requests = server->requests().size();
        auto moving = moveLineHeldAtTheServer(
            QStringLiteral("moveFile|%1&%2&|%3|0").arg(docs(base + "/f/a.txt"), docs(local), docs(base + "/f")));
        QCOMPARE(server->requestsTo(moveEndpoint()).size(), moves + 1);

        const QByteArray edit = "the local item, edited";
        const QByteArray now = use == "write" ? edit : mine;
        if (use == "upload") {
            QCOMPARE(AppMgr::requestMsg("upload|" + docs(local)), QByteArray("s_ok"));
            QVERIFY(waitFor([&] { return serverContent(local) == QString::fromUtf8(mine); }));
            QVERIFY2(loggedLines(over) == overBefore, "the upload waited for the move");
        } else {
            const int waits = waitsLogged();
            auto using_ = std::async(std::launch::async, [&] {
                return use == "write" ? QByteArray::number(AppMgr::requestWriteFile(
                                            edit.constData(), quint64(edit.size()), 0, docs(local)))
                                      : readWhole(docs(local), mine.size());
            });
            const auto answered = [&] {
                return using_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            };
            QVERIFY(waitFor([&] { return waitsLogged() > waits || answered(); }));
            QVERIFY2(answered(), "the local item waited for the move");
            QCOMPARE(using_.get(), use == "write" ? QByteArray::number(edit.size()) : mine);
            QCOMPARE(waitsLogged(), waits);
        }
        server->releaseHeld();
        QCOMPARE(moving.get(), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return loggedLines(over) > overBefore; }));
        QCOMPARE(fileContent(cached(local)), now);
        QCOMPARE(readWhole(docs(local), now.size()), now);
        if (use == "upload") {
            QVERIFY(waitFor([&] { return pathStatus(docs(local)) == STATUS_SYNCED; }));
        } else {
            QCOMPARE(pathStatus(docs(local)), int(STATUS_LOCAL));
            QCOMPARE(requestsFor(local, requests), 0);
        }
        QCOMPARE(listedNames(base + "/f"), (QStringList{"a.txt", "L.txt"}));
        QVERIFY(terminate(driver));
    }

    // A move into a folder on another file system copies the item there,
    // then removes its source; here the copy is held half-way. A write to
    // the item meanwhile waits for the move, then finds no item there:
    // nothing it was told it wrote goes with the source.
    void writeToAnItemBeingMovedWaitsForTheMove()
    {
        const QString base = "/write-moving";
        const QByteArray content = patterned(4 << 20);
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/film.bin", content, T);
        model.makeFolder(kLib, base + "/b");
        QVERIFY(QDir().mkpath(cached(base + "/b")));
        const QString source = cached(base + "/a/film.bin");
        QProcessEnvironment environment;
        environment.insert("TOVRIN_READ_HOLD_FROM", QString::number(content.size() / 4));
        preload(&environment, "TOVRIN_OWN_MOUNT_LIB");
        environment.insert("TOVRIN_OWN_MOUNT", QFileInfo(cached(base + "/b")).canonicalFilePath());
        QProcess *driver = startDriverWithSlowFile(source, environment);
        QVERIFY2(preloaded(driver, "TOVRIN_READ_HOLD_LIB"), "the stand-in for slow storage is not loaded");
        QVERIFY2(preloaded(driver, "TOVRIN_OWN_MOUNT_LIB"), "the stand-in for the file system is not loaded");
        startServing(driver);
        readToSynced(base + "/a/film.bin", content);
        QVERIFY(holdReadsOf(source));

        QCOMPARE(AppMgr::requestMsg(moveCommand(base + "/a/film.bin", base + "/b", 0)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return QFile::exists(source + ".held"); }));
        const int waits = waitsLogged();
        auto writing = std::async(std::launch::async, [drivePath = docs(base + "/a/film.bin")] {
            return AppMgr::requestWriteFile("EDIT", 4, 0, drivePath);
        });
        const auto answered = [&] { return writing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        QVERIFY(waitFor([&] { return waitsLogged() > waits || answered(); }));
        const bool waited = !answered();
        QVERIFY(QFile::remove(source + ".hold"));
        const int written = writing.get();
        QVERIFY2(waited, "the write went ahead of the move");
        QCOMPARE(written, -1);
        QVERIFY(waitFor([&] { return fileContent(cached(base + "/b/film.bin")) == content; }));
        QVERIFY(!QFileInfo::exists(source));
        QVERIFY(terminate(driver));
    }

    // The local side of a copy runs on a thread of its own once the command
    // has answered; here it is held at its first read of the folder's large
    // file. A read or write of that file's arrival at once, a remove of the
    // source folder and a move of the arrival on wait for the whole local
    // copy: the read gets the file's bytes, the write lands on the copy, the
    // copy is whole when its source goes, and it goes with the arrival,
    // never staying behind where the server holds nothing.
    void arrivalUsedAtOnceAfterACopy_data()
    {
        QTest::addColumn<QString>("use");
        QTest::newRow("read") << "readFile";
        QTest::newRow("write") << "writeFile";
        QTest::newRow("remove the source") << "removeFile";
        QTest::newRow("move the arrival on") << "moveFile";
    }

    void arrivalUsedAtOnceAfterACopy()
    {
        QFETCH(QString, use);
        const QString base = "/arrival-" + use;
        const QString arrival = base + "/b/D/big.bin";
        const QByteArray content = patterned(3 << 20);
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/D/big.bin", content, T);
        model.makeFolder(kLib, base + "/b");
        model.makeFolder(kLib, base + "/c");
        // Beside it, files of the source's local copy that the copy carries too.
        QStringList others;
        for (int i = 0; i < 8; ++i) {
            others << QStringLiteral("/D/s%1.txt").arg(i);
            DriveFixture::writeLocal(cached(base + "/a" + others.last()), others.last().toUtf8());
        }
        const QString held = cached(base + "/a/D/big.bin");
        QProcess *driver = startDriverWithSlowFile(held);
        startServing(driver);
        readToSynced(base + "/a/D/big.bin", content);
        QVERIFY(QFile(held + ".hold").open(QIODevice::WriteOnly));

        QCOMPARE(AppMgr::requestMsg(moveCommand(base + "/a/D", base + "/b", 1)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return QFile::exists(held + ".held"); }));
        const int before = waitsLogged();
        auto using_ = std::async(std::launch::async, [&]() -> QByteArray {
            if (use == "readFile") {
                QByteArray block(65536, '\0');
                const int got = AppMgr::requestReadFile(block.data(), quint64(block.size()), 0, docs(arrival));
                return got < 0 ? QByteArray("<failed>") : block.left(got);
            }
            if (use == "writeFile")
                return QByteArray::number(AppMgr::requestWriteFile("EDIT", 4, 0, docs(arrival)));
            if (use == "moveFile")
                return AppMgr::requestMsg(moveCommand(base + "/b/D", base + "/c", 0));
            return AppMgr::requestMsg("removeFile|" + docs(base + "/a/D"));
        });
        QVERIFY(waitFor([&] { return waitsLogged() > before; }));
        QVERIFY(using_.wait_for(std::chrono::seconds(0)) == std::future_status::timeout);
        QVERIFY(QFile::remove(held + ".hold"));
        const QByteArray answer = using_.get();

        if (use == "readFile") {
            QCOMPARE(answer, content.left(65536));
            QCOMPARE(readWhole(docs(arrival), content.size()), content);
        } else if (use == "writeFile") {
            QCOMPARE(answer, QByteArray("4"));
            QCOMPARE(fileContent(cached(arrival)), "EDIT" + content.mid(4));
        } else if (use == "moveFile") {
            QCOMPARE(answer, QByteArray("s_ok"));
            QVERIFY(model.exists(kLib, base + "/c/D/big.bin"));
            QVERIFY(!model.exists(kLib, base + "/b/D"));
            // A move's local side follows its answer.
            TRY_COMPARE(fileContent(cached(base + "/c/D/big.bin")), content);
            QVERIFY(!QFileInfo::exists(cached(base + "/b/D")));
        } else {
            QCOMPARE(answer, QByteArray("s_ok"));
            QVERIFY(!model.exists(kLib, base + "/a/D"));
            QVERIFY(!QFileInfo::exists(cached(base + "/a/D")));
            QCOMPARE(fileContent(cached(arrival)), content);
        }
        const QString carriedTo = use == "moveFile" ? "/c" : "/b";
        for (const QString &other : others)
            QCOMPARE(fileContent(cached(base + carriedTo + other)), other.toUtf8());
        QVERIFY(terminate(driver));
    }

    // Two moves of same-named files into one folder, the first one's request
    // still at the server when the second comes: the second waits for the
    // first to be over, so that neither takes the name the other got. The
    // edit of the first, whose upload waits, goes to its own item only.
    void twoMovesIntoOneFolderTakeNoOthersName()
    {
        const QString base = "/two-moves";
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/s1/X.txt", "from s1", T);
        model.writeFile(kLib, base + "/s2/X.txt", "from s2", T);
        model.makeFolder(kLib, base + "/t");
        // The first move is held while the second lines up, however long that takes.
        QProcess *driver = startDriver(patient());
        startServing(driver);
        readToSynced(base + "/s2/X.txt", "from s2");
        const QByteArray edit = "edited s2, longer";
        editWithAFailedUpload(base + "/s2/X.txt", edit);

        const int moves = server->requestsTo(moveEndpoint()).size();
        auto first = moveHeldAtTheServer(base + "/s2/X.txt", base + "/t");
        QCOMPARE(server->requestsTo(moveEndpoint()).size(), moves + 1);
        auto second = std::async(std::launch::async,
                                 [&] { return AppMgr::requestMsg(moveCommand(base + "/s1/X.txt", base + "/t", 0)); });
        // Sent, or waiting in the program.
        QVERIFY(waitFor([&] {
            return server->requestsTo(moveEndpoint()).size() == moves + 2
                   || !dailylog::lines(configDir()).filter("waits for the one before it").isEmpty();
        }));
        server->releaseHeld();
        QCOMPARE(first.get(), QByteArray("s_ok"));
        QCOMPARE(second.get(), QByteArray("s_ok"));

        QVERIFY2(waitFor([&] { return serverContent(base + "/t/X.txt") == edit; }),
                 qPrintable(serverContent(base + "/t/X.txt")));
        QCOMPARE(serverContent(base + "/t/X (1).txt"), QString("from s1"));
        QCOMPARE(fileContent(cached(base + "/t/X.txt")), edit);
        QVERIFY(!QFileInfo::exists(cached(base + "/t/X (1).txt")));
        QVERIFY(terminate(driver));
        QCOMPARE(serverContent(base + "/t/X (1).txt"), QString("from s1"));
    }

    // A remove, rename or move of the folder a move (or copy) takes its
    // item from, while the server is asked: the item's edit lives in the
    // cache alone (its upload failed). The change waits until the local side
    // is over, then goes; the edit arrives in the target, its upload with
    // it. Meanwhile the item still reads. Gone ahead, the change would take
    // the edit with the folder, and the server's move would find no item.
    void changeAboveASourceWaitsForTheLocalSide_data()
    {
        QTest::addColumn<int>("copy");
        QTest::addColumn<QString>("command"); // %1: the source's folder, %2: another folder
        QTest::addColumn<QString>("folderEndsAt"); // "" for nowhere
        QTest::newRow("remove") << 0 << "removeFile|%1" << "";
        QTest::newRow("rename") << 0 << "renameFile|%1|a2" << "/a2";
        QTest::newRow("move") << 0 << "moveFile|%1&|%2|0" << "/c/a";
        QTest::newRow("remove during a copy") << 1 << "removeFile|%1" << "";
    }

    void changeAboveASourceWaitsForTheLocalSide()
    {
        QFETCH(int, copy);
        QFETCH(QString, command);
        QFETCH(QString, folderEndsAt);
        const QString base = "/above-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/X.txt", "server a", T);
        model.makeFolder(kLib, base + "/b");
        model.makeFolder(kLib, base + "/c");
        QProcess *driver = startDriver(patient());
        startServing(driver);
        readToSynced(base + "/a/X.txt", "server a");
        const QByteArray edit = "edited a, longer";
        editWithAFailedUpload(base + "/a/X.txt", edit);

        const int moves = server->requestsTo(moveEndpoint(copy)).size();
        auto moving = moveHeldAtTheServer(base + "/a/X.txt", base + "/b", copy);
        // A failed check lets the held request go before the peers are waited for.
        const auto release = qScopeGuard([this] { server->releaseHeld(); });
        QCOMPARE(server->requestsTo(moveEndpoint(copy)).size(), moves + 1);
        QCOMPARE(readWhole(docs(base + "/a/X.txt"), edit.size()), edit);
        const QString waits = "a change waits for the work at " + cached(base + "/a");
        const int before = loggedLines(waits);
        auto changing = std::async(std::launch::async, [&] {
            return AppMgr::requestMsg(QString(command)
                                          .replace("%1", docs(base + "/a"))
                                          .replace("%2", docs(base + "/c")));
        });
        const auto answered = [&] { return changing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        TRY_VERIFY(loggedLines(waits) > before || answered());
        QVERIFY2(!answered(), "the change went ahead of the local side");
        QCOMPARE(fileContent(cached(base + "/a/X.txt")), edit);
        server->releaseHeld();
        QCOMPARE(moving.get(), QByteArray("s_ok"));
        QCOMPARE(changing.get(), QByteArray("s_ok"));

        QCOMPARE(fileContent(cached(base + "/b/X.txt")), edit);
        if (copy)
            QCOMPARE(serverContent(base + "/b/X.txt"), QString("server a"));
        else
            TRY_COMPARE(serverContent(base + "/b/X.txt"), QString::fromLatin1(edit));
        QVERIFY(!model.exists(kLib, base + "/a"));
        // A move's local side follows its answer.
        TRY_VERIFY(!QFileInfo::exists(cached(base + "/a")));
        if (!folderEndsAt.isEmpty())
            QVERIFY(model.exists(kLib, base + folderEndsAt));
        QVERIFY(terminate(driver));
    }

    // A rename and a creation in the target folder while a move into it is
    // at the server wait for the move: the moved item gets the name the
    // server gave it, with its edit, and the renamed item keeps its own bytes
    // under its new name, on the server and on the drive.
    void changesInTheTargetWaitForAMoveIntoIt()
    {
        const QString base = "/rename-during-move";
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/X.txt", "server a", T);
        model.writeFile(kLib, base + "/b/X.txt", "the other one", T);
        QProcess *driver = startDriver(patient());
        startServing(driver);
        readToSynced(base + "/a/X.txt", "server a");
        readToSynced(base + "/b/X.txt", "the other one");
        const QByteArray edit = "edited a, longer";
        editWithAFailedUpload(base + "/a/X.txt", edit);

        const int moves = server->requestsTo(moveEndpoint()).size();
        const int waits = dailylog::lines(configDir()).filter("waits for the one before it").size();
        auto moving = moveHeldAtTheServer(base + "/a/X.txt", base + "/b");
        QCOMPARE(server->requestsTo(moveEndpoint()).size(), moves + 1);
        const QString renameEndpoint = "/api2/repos/" + kLib + "/file/";
        const int renames = requestsSent("POST", renameEndpoint);
        auto renaming = std::async(std::launch::async, [&] {
            return AppMgr::requestMsg("renameFile|" + docs(base + "/b/X.txt") + "|X (1).txt");
        });
        QVERIFY(waitFor([&] {
            return requestsSent("POST", renameEndpoint) > renames
                   || dailylog::lines(configDir()).filter("waits for the one before it").size() > waits;
        }));
        auto creating = std::async(std::launch::async, [&] {
            return AppMgr::requestMsg("creatFile|" + docs(base + "/b/new.txt") + "|128|0");
        });
        QVERIFY(waitFor([&] {
            return QFileInfo::exists(cached(base + "/b/new.txt"))
                   || dailylog::lines(configDir()).filter("waits for the one before it").size() > waits + 1;
        }));
        QVERIFY(!QFileInfo::exists(cached(base + "/b/new.txt")));
        server->releaseHeld();
        QCOMPARE(moving.get(), QByteArray("s_ok"));
        QCOMPARE(renaming.get(), QByteArray("s_ok"));
        QCOMPARE(creating.get(), QByteArray("s_ok"));
        QVERIFY(QFileInfo::exists(cached(base + "/b/new.txt")));

        // The moved item took the free "X (1).txt"; the rename then found it
        // taken and numbered the name it asked for.
        const QString renamed = base + "/b/X (1)(1).txt";
        QVERIFY2(waitFor([&] { return serverContent(base + "/b/X (1).txt") == edit; }),
                 qPrintable(serverContent(base + "/b/X (1).txt")));
        QCOMPARE(fileContent(cached(base + "/b/X (1).txt")), edit);
        QVERIFY(!model.exists(kLib, base + "/b/X.txt"));
        QCOMPARE(serverContent(renamed), QString("the other one"));
        QCOMPARE(readWhole(docs(renamed), 13), QByteArray("the other one"));
        QCOMPARE(fileContent(cached(renamed)), QByteArray("the other one"));
        QVERIFY(terminate(driver));
        QCOMPARE(serverContent(renamed), QString("the other one"));
        QCOMPARE(serverContent(base + "/b/X (1).txt"), QString::fromLatin1(edit));
    }

    // The target's listing after the server moved the item fails: the names
    // are read again a little later, and the edit goes with the item. Where
    // they stay unknown, the edit stays in the cache at the old place, reads
    // as changed there and is sent nowhere.
    void namesReadAgainAfterAFailedListing_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("listing fails once") << 1;
        QTest::newRow("listing fails throughout") << 5;
    }

    void namesReadAgainAfterAFailedListing()
    {
        QFETCH(int, failures);
        const QString base = "/reread-" + QString::number(failures);
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/X.txt", "server a", T);
        model.makeFolder(kLib, base + "/b");
        QProcessEnvironment environment;
        environment.insert("TOVRIN_READ_BACK_RETRY_MS", "200");
        QProcess *driver = startDriver(environment);
        startServing(driver);
        readToSynced(base + "/a/X.txt", "server a");
        const QByteArray edit = "edited a, longer";
        editWithAFailedUpload(base + "/a/X.txt", edit);

        const int moves = server->requestsTo(moveEndpoint()).size();
        auto moving = moveHeldAtTheServer(base + "/a/X.txt", base + "/b");
        QCOMPARE(server->requestsTo(moveEndpoint()).size(), moves + 1);
        // The listings the program makes next are those that read the names back.
        FaultRule failing = FaultRule::answer("/api2/repos/" + kLib + "/dir/", 500, "{}");
        failing.method = "GET";
        failing.times = failures;
        server->addFault(failing);
        server->releaseHeld();
        QCOMPARE(moving.get(), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return !model.exists(kLib, base + "/a/X.txt"); }));

        if (failures == 1) {
            QVERIFY2(waitFor([&] { return serverContent(base + "/b/X.txt") == edit; }),
                     qPrintable(serverContent(base + "/b/X.txt")));
            QCOMPARE(fileContent(cached(base + "/b/X.txt")), edit);
            QVERIFY(!QFileInfo::exists(cached(base + "/a/X.txt")));
        } else {
            const QString stays = "its local copy stays at " + cached(base + "/a/X.txt");
            QVERIFY(waitFor([&] { return loggedLines(stays) == 1; }));
            QCOMPARE(fileContent(cached(base + "/a/X.txt")), edit);
            QCOMPARE(pathStatus(docs(base + "/a/X.txt")), int(STATUS_LOCAL));
            QCOMPARE(serverContent(base + "/b/X.txt"), QString("server a"));
        }
        QVERIFY(terminate(driver));
        QVERIFY(!model.exists(kLib, base + "/a/X.txt"));
    }

    // A rename of the target folder while a move into it reads the names
    // back (the first listing failed, the second is held at the server):
    // the rename waits until the move has settled, and the edit, whose
    // upload failed before the move, follows the item into the renamed
    // folder. Gone ahead, the rename would leave the read-back listing a
    // folder that is no more, and the edit behind at the old place.
    void targetRenamedWhileAMoveIntoItReadsBack()
    {
        const QString base = "/renamed-target";
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/X.txt", "server a", T);
        model.writeFile(kLib, base + "/b/X.txt", "the other one", T);
        QProcessEnvironment environment;
        environment.insert("TOVRIN_READ_BACK_RETRY_MS", "200");
        QProcess *driver = startDriver(patient(environment));
        startServing(driver);
        readToSynced(base + "/a/X.txt", "server a");
        readToSynced(base + "/b/X.txt", "the other one");
        const QByteArray edit = "edited a, longer";
        editWithAFailedUpload(base + "/a/X.txt", edit);

        auto moving = moveHeldAtTheServer(base + "/a/X.txt", base + "/b");
        // The target's listings that read the names back: the first fails, the next is held.
        const QString listing = "/api2/repos/" + kLib + "/dir/";
        const auto targetListings = [&] {
            int count = 0;
            for (const RecordedRequest &request : server->requestsTo(listing))
                count += request.queryValue("p") == base + "/b" ? 1 : 0;
            return count;
        };
        const int listed = targetListings();
        FaultRule failing = FaultRule::answer(listing, 500, "{}");
        failing.query = {{"p", base + "/b"}};
        failing.times = 1;
        server->addFault(failing);
        FaultRule held = FaultRule::hold(listing);
        held.query = failing.query;
        server->addFault(held);
        server->releaseHeld();
        TRY_VERIFY(targetListings() == listed + 2);
        QVERIFY(model.exists(kLib, base + "/b/X (1).txt"));

        auto renaming = std::async(std::launch::async, [&] {
            return AppMgr::requestMsg("renameFile|" + docs(base + "/b") + "|b renamed");
        });
        const QString waits = "a change waits for the work at " + cached(base + "/b");
        TRY_VERIFY(loggedLines(waits) > 0);
        QVERIFY(renaming.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
        server->clearFaults();
        server->releaseHeld();
        QCOMPARE(moving.get(), QByteArray("s_ok"));
        QCOMPARE(renaming.get(), QByteArray("s_ok"));

        const QString renamed = base + "/b renamed";
        QVERIFY(!model.exists(kLib, base + "/b"));
        TRY_COMPARE(serverContent(renamed + "/X (1).txt"), QString::fromLatin1(edit));
        QCOMPARE(fileContent(cached(renamed + "/X (1).txt")), edit);
        QCOMPARE(serverContent(renamed + "/X.txt"), QString("the other one"));
        QVERIFY(!QFileInfo::exists(cached(base + "/a/X.txt")));
        QVERIFY(!QFileInfo::exists(cached(base + "/b")));
        QVERIFY(terminate(driver));
        QVERIFY(!model.exists(kLib, base + "/a/X.txt"));
    }

    // The requests that reached the server for path or anything below it,
    // after the first `after` ones: by the path asked for, or the folder or
    // file an upload names. uploads: only the requests of uploads.
    int requestsFor(const QString &path, int after = 0, bool uploads = false) const
    {
        int count = 0;
        for (const RecordedRequest &request : server->requests().mid(after)) {
            if (uploads && !request.path.contains("upload") && !request.path.contains("update"))
                continue;
            QStringList named{request.queryValue("p")};
            for (const char *part : {"parent_dir", "target_file"}) {
                if (const RecordedPart *found = request.part(part))
                    named << QString::fromUtf8(found->content);
            }
            for (const QString &name : named)
                count += (name == path || name.startsWith(path + "/")) ? 1 : 0;
        }
        return count;
    }

    // A move whose item arrives as "X (1).txt" answers before that name is
    // read back (the listing that reads it fails once, and the next one is
    // held). A read, download or creatFile of that name meanwhile waits for
    // the moved edit, and never puts the server's bytes or a new file there,
    // which would leave the edit behind.
    void arrivalUsedBeforeItsNameIsRead_data()
    {
        QTest::addColumn<QString>("use");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("read") << "readFile" << QByteArray();
        // Refused: the edit that arrived there is not sent yet.
        QTest::newRow("download") << "download" << QByteArray("s_fail");
        QTest::newRow("create") << "creatFile" << QByteArray("s_ok");
    }

    void arrivalUsedBeforeItsNameIsRead()
    {
        QFETCH(QString, use);
        QFETCH(QByteArray, answer);
        const QString base = "/unread-" + use;
        const QString arrival = base + "/b/X (1).txt";
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/X.txt", "server a", T);
        model.writeFile(kLib, base + "/b/X.txt", "the other one", T);
        QProcessEnvironment environment;
        environment.insert("TOVRIN_READ_BACK_RETRY_MS", "200");
        QProcess *driver = startDriver(patient(environment));
        startServing(driver);
        readToSynced(base + "/a/X.txt", "server a");
        const QByteArray edit = "edited a, longer";
        QVERIFY(writeThroughDrive(docs(base + "/a/X.txt"), edit));

        const auto rereads = [] { return dailylog::lines(configDir()).filter("not read back, read again").size(); };
        const int rereadsBefore = rereads();
        auto moving = moveHeldAtTheServer(base + "/a/X.txt", base + "/b");
        const QString listings = "/api2/repos/" + kLib + "/dir/";
        FaultRule failing = FaultRule::answer(listings, 500, "{}");
        failing.method = "GET";
        failing.times = 1;
        server->addFault(failing);
        FaultRule again = FaultRule::hold(listings);
        again.method = "GET";
        again.times = 1;
        server->addFault(again);
        const int listed = requestsSent("GET", listings);
        server->releaseHeld();
        QVERIFY(waitFor([&] { return rereads() > rereadsBefore; }));
        QVERIFY(waitFor([&] { return requestsSent("GET", listings) == listed + 2; }));
        QVERIFY(model.exists(kLib, arrival));

        const int waitsBefore = waitsLogged();
        auto using_ = std::async(std::launch::async, [&] {
            if (use == "readFile")
                return readWhole(docs(arrival), edit.size());
            if (use == "download")
                return AppMgr::requestMsg("download|" + docs(arrival));
            return AppMgr::requestMsg("creatFile|" + docs(arrival) + "|32|0");
        });
        QVERIFY(waitFor([&] { return waitsLogged() > waitsBefore; }));
        server->releaseHeld();
        QCOMPARE(using_.get(), use == "readFile" ? edit : answer);
        QCOMPARE(moving.get(), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return fileContent(cached(arrival)) == edit; }));
        QVERIFY(!QFileInfo::exists(cached(base + "/a/X.txt")));
        QCOMPARE(readWhole(docs(arrival), edit.size()), edit);
        QCOMPARE(requestsFor(arrival), 0);
        QCOMPARE(readWhole(docs(base + "/b/X.txt"), 13), QByteArray("the other one"));
        QVERIFY(terminate(driver));
    }

    // The server moved a folder whose local copy the local move cannot
    // carry (it holds a link). The upload of its edited file, waiting behind
    // three others, never goes to the place the folder left, which would
    // bring it back there: the edit stays in the cache, reads as changed
    // there, and the log says where.
    void uploadNeverRecreatesAnItemTheLocalMoveLeft()
    {
        const QString base = "/left";
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/D/X.txt", "server x", T);
        model.makeFolder(kLib, base + "/b");
        QStringList others;
        for (int i = 0; i < 3; ++i) {
            others << QStringLiteral("%1/o/o%2.txt").arg(base).arg(i);
            model.writeFile(kLib, others.last(), "other", T);
        }
        const QString after = base + "/z.txt"; // waits behind X.txt: its path sorts after
        model.writeFile(kLib, after, "z", T);
        QProcess *driver = startDriver();
        startServing(driver);
        for (const QString &path : others)
            readToSynced(path, "other");
        readToSynced(after, "z");
        readToSynced(base + "/a/D/X.txt", "server x");
        QVERIFY(QFile::link(QDir::homePath(), cached(base + "/a/D/home-link")));
        const QByteArray edit = "edited x, longer";
        QVERIFY(writeThroughDrive(docs(base + "/a/D/X.txt"), edit));

        // Three uploads held at the server: the fourth waits its turn.
        const QString links = "/api2/repos/" + kLib + "/update-link/";
        const int linksBefore = server->requestsTo(links).size();
        server->addFault(FaultRule::hold(links));
        for (const QString &path : others) {
            QVERIFY(writeThroughDrive(docs(path), "other, edited"));
            QCOMPARE(AppMgr::requestMsg("upload|" + docs(path)), QByteArray("s_ok"));
        }
        QVERIFY(waitFor([&] { return server->requestsTo(links).size() == linksBefore + 3; }));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(base + "/a/D/X.txt")), QByteArray("s_ok"));

        const int beforeMove = server->requests().size();
        QCOMPARE(AppMgr::requestMsg(moveCommand(base + "/a/D", base + "/b", 0)), QByteArray("s_ok"));
        QVERIFY(model.exists(kLib, base + "/b/D/X.txt"));
        const QString stays = "its local copy stays at " + cached(base + "/a/D");
        QVERIFY(waitFor([&] { return loggedLines(stays) == 1; }));

        server->clearFaults();
        server->releaseHeld();
        QVERIFY(writeThroughDrive(docs(after), "z, edited"));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(after)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return serverContent(after) == "z, edited"; }));
        QCOMPARE(requestsFor(base + "/a/D", beforeMove, true), 0);
        QVERIFY(!model.exists(kLib, base + "/a/D"));
        QCOMPARE(serverContent(base + "/b/D/X.txt"), QString("server x"));
        QCOMPARE(fileContent(cached(base + "/a/D/X.txt")), edit);
        // Its folder's listing may still be the one from before the move.
        const int status = pathStatus(docs(base + "/a/D/X.txt"));
        QVERIFY2(status == STATUS_LOCAL || status == STATUS_LOCAL_CHANGED, qPrintable(QString::number(status)));
        QVERIFY(terminate(driver));
    }

    // A file of the cache folder dropped onto a drive folder where the
    // server holds another item of its name (never read) is a file of its
    // own there: it takes a name of its own, and no stamp follows it.
    void cacheFileDroppedOntoATakenNameIsNoSynchronisedCopy_data()
    {
        QTest::addColumn<int>("copy");
        QTest::newRow("move") << 0;
        QTest::newRow("copy") << 1;
    }

    void cacheFileDroppedOntoATakenNameIsNoSynchronisedCopy()
    {
        QFETCH(int, copy);
        const QString base = "/dropped-" + QString::fromLatin1(QTest::currentDataTag());
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/X.txt", "server a", T);
        model.writeFile(kLib, base + "/b/X.txt", "other one", T);
        QProcess *driver = startDriver();
        startServing(driver);
        readToSynced(base + "/a/X.txt", "server a");

        QCOMPARE(AppMgr::requestMsg(QStringLiteral("moveFile|%1&|%2|%3")
                                        .arg(cached(base + "/a/X.txt"), docs(base + "/b"))
                                        .arg(copy)),
                 QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return fileContent(cached(base + "/b/X (1).txt")) == "server a"; }));
        QVERIFY(!QFileInfo::exists(cached(base + "/b/X.txt")));
        QVERIFY(pathStatus(docs(base + "/b/X (1).txt")) != STATUS_SYNCED);
        QVERIFY(terminate(driver));
        testenv::SqliteFile stamps(configDir() + "/stamps.db");
        QCOMPARE(stamps.column("SELECT path FROM stamps WHERE path LIKE '%" + base + "/b/%'"), QStringList());
    }

    // A file of the cache folder moved onto the drive folder that holds it
    // stays where it is, still the server item's synchronised copy.
    void cacheFileMovedOntoItsOwnFolderStays()
    {
        const QString base = "/moved-in-place";
        server->model().writeFile(kLib, base + "/X.txt", "server x", T);
        QProcess *driver = startDriver();
        startServing(driver);
        readToSynced(base + "/X.txt", "server x");
        const QString over = "back_ret= 0";
        const int before = loggedLines(over);

        QCOMPARE(AppMgr::requestMsg("moveFile|" + cached(base + "/X.txt") + "&|" + docs(base) + "|0"),
                 QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return loggedLines(over) > before; }));
        QCOMPARE(QDir(cached(base)).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"X.txt"});
        QCOMPARE(pathStatus(docs(base + "/X.txt")), int(STATUS_SYNCED));
        QVERIFY(terminate(driver));
    }
};

TOVRIN_TEST_MAIN(TestDriveCopyMove)
#include "tst_drivecopymove.moc"
