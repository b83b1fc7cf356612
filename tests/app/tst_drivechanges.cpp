// The built program over the bridge: removes, renames, moves and copies when
// the server's state is unknown or an upload is under way, and names that
// hold the command's separators.

#include "common/driveprocessfixture.h"
#include "common/testmain.h"
#include "file/drive-paths.h"

#include <future>

using namespace driveprocessfixture;

class TestDriveChanges : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    // Three local files of folder whose chunks the server holds until
    // released: once asked up (takeThePlaces) they take every upload's place,
    // and an upload asked after them waits its turn.
    QStringList placeTakers(const QString &folder)
    {
        const QStringList others{folder + "/o1.txt", folder + "/o2.txt", folder + "/o3.txt"};
        for (const QString &other : others)
            DriveFixture::writeLocal(cached(other), "other");
        FaultRule chunks = FaultRule::hold("/transfer/", FaultRule::Match::Prefix);
        chunks.method = "POST";
        chunks.times = others.size();
        server->addFault(chunks);
        return others;
    }

    // The change's request at endpoint (below the library) is acted on at
    // once and answered seconds after a short change wait has run out.
    void answerChangeLate(const QString &endpoint)
    {
        FaultRule late = FaultRule::answerLate("/api2/repos/" + kLib + "/" + endpoint, 5000);
        late.method = "POST";
        server->addFault(late);
    }

    // item, synchronised from the server, is edited and asked up while the
    // others take every upload's place: its upload waits its turn.
    bool editWaitsItsTurn(const QString &item, const QStringList &others, const QByteArray &edit)
    {
        return readWhole(docs(item), 8) == "server x" && waitFor([&] {
                   return statusText(DrivePaths::folderOf(item), QFileInfo(item).fileName()) == kSynced;
               }) && takeThePlaces(others) && writeThroughDrive(docs(item), edit)
               && AppMgr::requestMsg("upload|" + docs(item)) == "s_ok";
    }

    bool takeThePlaces(const QStringList &others)
    {
        const int before = requestsSent("POST", "/transfer/");
        for (const QString &other : others) {
            if (AppMgr::requestMsg("upload|" + docs(other)) != "s_ok")
                return false;
        }
        return waitFor([&] { return requestsSent("POST", "/transfer/") == before + others.size(); });
    }

private slots:
    void initTestCase() { initFixture(); }
    void cleanup() { cleanupFixture(); }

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

    // A remove or rename of an edited file whose answer is due before the
    // server could be waited for is not sent, and is refused before anything
    // local changes: the edit stays in its local copy, and its upload, which
    // waits its turn behind three others, goes once they are through.
    void changeThatWillNotBeSentKeepsTheEdit_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("remove") << "removeFile|%1";
        QTest::newRow("rename") << "renameFile|%1|renamed.txt";
    }

    void changeThatWillNotBeSentKeepsTheEdit()
    {
        QFETCH(QString, command);
        const QString folder = QString("/unsent-%1").arg(QTest::currentDataTag());
        const QString item = folder + "/doc.txt";
        FakeModel &model = server->model();
        model.writeFile(kLib, item, "server version", T);
        DriveFixture::writeLocal(cached(item), "server version");
        const QStringList others = placeTakers(folder);
        QProcessEnvironment environment = patient();
        // The change's whole wait never fits before its answer is due.
        environment.insert("TOVRIN_CHANGE_WAIT_MS", environment.value("TOVRIN_ANSWER_WITHIN_MS"));
        QProcess *driver = startDriver(environment);
        startServing(driver);
        server->clearRequests();
        QVERIFY(takeThePlaces(others));
        const QByteArray edit = "the edit of " + item.toUtf8();
        QVERIFY(writeThroughDrive(docs(item), edit));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));

        QCOMPARE(AppMgr::requestMsg(command.arg(docs(item))), QByteArray("s_fail"));
        QCOMPARE(fileContent(cached(item)), edit);
        QVERIFY(!QFileInfo::exists(cached(folder + "/renamed.txt")));
        QCOMPARE(requestsSent("POST", "/api2/repos/" + kLib + "/fileops/delete/")
                     + requestsSent("POST", "/api2/repos/" + kLib + "/file/"),
                 0);
        server->releaseHeld();
        QVERIFY2(waitFor([&] { return serverContent(item) == edit; }), qPrintable(serverContent(item)));
        QVERIFY(!model.exists(kLib, folder + "/renamed.txt"));
        QVERIFY(terminate(driver));
    }

    // A file renamed while a rename of its folder still waits for the
    // server: its upload still to go (one that failed) goes with it, waits
    // for the folder's rename, and then sends the edit to the item's last path.
    void uploadRenamedUnderAFolderRenameStillGoes()
    {
        server->model().writeFile(kLib, "/hf/F/a.txt", "server a", T);
        FaultRule refused = FaultRule::answer("/api2/repos/" + kLib + "/update-link/", 500, "{}");
        refused.method = "GET";
        refused.times = 1;
        server->addFault(refused);
        FaultRule held = FaultRule::hold("/api2/repos/" + kLib + "/dir/");
        held.method = "POST";
        server->addFault(held);
        QProcess *driver = startDriver(patient());
        startServing(driver);
        QCOMPARE(readWhole(docs("/hf/F/a.txt"), 8), QByteArray("server a"));
        QVERIFY(waitFor([&] { return pathStatus(docs("/hf/F/a.txt")) == STATUS_SYNCED; }));
        const QByteArray edit = "edited a, longer";
        QVERIFY(writeThroughDrive(docs("/hf/F/a.txt"), edit));
        const int links = requestsSent("GET", "/api2/repos/" + kLib + "/update-link/", true);
        const int folderRenames = requestsSent("POST", "/api2/repos/" + kLib + "/dir/");
        QCOMPARE(AppMgr::requestMsg("upload|" + docs("/hf/F/a.txt")), QByteArray("s_ok"));
        QVERIFY(waitFor(
            [&] { return requestsSent("GET", "/api2/repos/" + kLib + "/update-link/", true) == links + 1; }));
        QVERIFY(waitFor([&] { return pathStatus(docs("/hf/F/a.txt")) != STATUS_UPLOADING; }));

        auto renamingFolder = std::async(std::launch::async,
                                         [&] { return AppMgr::requestMsg("renameFile|" + docs("/hf/F") + "|G"); });
        QVERIFY(waitFor([&] { return requestsSent("POST", "/api2/repos/" + kLib + "/dir/") == folderRenames + 1; }));
        QCOMPARE(AppMgr::requestMsg("renameFile|" + docs("/hf/F/a.txt") + "|b.txt"), QByteArray("s_ok"));
        server->releaseHeld();
        QCOMPARE(renamingFolder.get(), QByteArray("s_ok"));
        QVERIFY2(waitFor([&] { return serverContent("/hf/G/b.txt") == edit; }), qPrintable(serverContent("/hf/G/b.txt")));
        QCOMPARE(fileContent(cached("/hf/G/b.txt")), edit);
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
        // Under way when the command comes.
        server->addFault(slowDownloads());
        const int seen = server->requests().size();
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(AppMgr::requestMsg("download|" + docs(file)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return !partialFiles().isEmpty(); }));

        QCOMPARE(AppMgr::requestMsg(command.arg(docs(item))), QByteArray("s_ok"));
        QCOMPARE(partialFiles(), QStringList());
        QVERIFY(!QFileInfo::exists(cached(file)));
        // The download's connection ends short: the client hung up.
        const auto downloadEnd = [&] {
            for (const RecordedRequest &request : server->requests().mid(seen)) {
                if (request.path.startsWith("/transfer/down/"))
                    return request.shapedBodyEnd;
            }
            return 0;
        };
        QVERIFY(waitFor([&] { return downloadEnd() != 0; }));
        QCOMPARE(downloadEnd(), -1);
        QVERIFY(!QFileInfo::exists(cached(file)));
        QCOMPARE(partialFiles(), QStringList());
        int code = -1;
        QCOMPARE(entryNames(AppMgr::requestAllRepoFiles(kLib, folder, &code)), listed);
        QVERIFY(terminate(driver));
    }

    // The drive serves other requests while a remove or rename waits for the
    // server: a read of the item meanwhile starts no download, which could
    // outlive the command and bring the old name back.
    void itemReadWhileItGoesStaysGone_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("endpoint"); // of the change, held until the read was refused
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
        const QString change = "/api2/repos/" + kLib + "/" + endpoint;
        FaultRule held = FaultRule::hold(change);
        held.method = "POST";
        server->addFault(held);
        // The change is held while the read is refused, however long that takes.
        QProcess *driver = startDriver(patient());
        startServing(driver);

        const int changes = requestsSent("POST", change);
        const int downloads = requestsSent("GET", "/transfer/down/");
        auto changing = std::async(std::launch::async, [&] { return AppMgr::requestMsg(command.arg(docs(file))); });
        QVERIFY(waitFor([&] { return requestsSent("POST", change) == changes + 1; }));
        char block[16];
        QVERIFY(AppMgr::requestReadFile(block, sizeof(block), 0, docs(file)) <= 0);
        const QString refused = "no transfer for " + file + " while it is removed, renamed or moved";
        QVERIFY(waitFor([&] { return loggedLines(refused) == 1; }));
        QVERIFY(changing.wait_for(std::chrono::seconds(0)) == std::future_status::timeout);
        server->releaseHeld();
        QCOMPARE(changing.get(), QByteArray("s_ok"));
        QCOMPARE(requestsSent("GET", "/transfer/down/"), downloads);

        // Over one way or the other: the partial file is gone.
        QVERIFY(waitFor([&] { return partialFiles().isEmpty(); }));
        QVERIFY(!QFileInfo::exists(cached(file)));
        int code = -1;
        QCOMPARE(entryNames(AppMgr::requestAllRepoFiles(kLib, folder, &code)), listed);
        QVERIFY(terminate(driver));
    }

    // A remove that the command gave up waiting for still goes on at the
    // server: until its answer, a read of the item fetches nothing, so the
    // late success leaves nothing of the item on the drive.
    void removeAnsweredLateLeavesNothingOfItsItem()
    {
        const QString folder = "/late-remove";
        FakeModel &model = server->model();
        model.writeFile(kLib, folder + "/x.txt", "server x", T);
        model.writeFile(kLib, folder + "/y.txt", "server y", T);
        QProcessEnvironment environment;
        environment.insert("TOVRIN_CHANGE_WAIT_MS", "1000");
        QProcess *driver = startDriver(environment);
        startServing(driver);
        QCOMPARE(readWhole(docs(folder + "/x.txt"), 8), QByteArray("server x"));
        FaultRule held = FaultRule::hold("/api2/repos/" + kLib + "/fileops/delete/");
        held.method = "POST";
        server->addFault(held);

        QCOMPARE(AppMgr::requestMsg("removeFile|" + docs(folder + "/x.txt")), QByteArray("s_fail"));
        const int downloads = requestsSent("GET", "/transfer/down/");
        QCOMPARE(readWhole(docs(folder + "/x.txt"), 8), QByteArray("<failed>"));
        server->releaseHeld();
        QVERIFY(waitFor([&] { return !model.exists(kLib, folder + "/x.txt"); }));
        QVERIFY2(waitFor([&] { return listedNames(folder) == QStringList{"y.txt"}; }),
                 qPrintable(listedNames(folder).join(", ")));
        QCOMPARE(requestsSent("GET", "/transfer/down/"), downloads);
        QVERIFY(!QFileInfo::exists(cached(folder + "/x.txt")));
        QVERIFY(terminate(driver));
    }

    // A rename that the command gave up waiting for, though the server did
    // it: the upload of the item's edit, which waited its turn behind three
    // others, still waits for the answer, then sends the edit to the new
    // name. Before, it went once the others were through, under the old
    // name, and the server held the file twice.
    void renameAnsweredLateTakesTheWaitingUploadAlong()
    {
        const QString folder = "/late-rename";
        const QString item = folder + "/x.txt";
        FakeModel &model = server->model();
        model.writeFile(kLib, item, "server x", T);
        const QStringList others = placeTakers(folder);
        answerChangeLate("file/");
        QProcessEnvironment environment;
        environment.insert("TOVRIN_CHANGE_WAIT_MS", "1000");
        QProcess *driver = startDriver(environment);
        startServing(driver);
        const QByteArray edit = "the edit of x, sent once";
        QVERIFY(editWaitsItsTurn(item, others, edit));

        QCOMPARE(AppMgr::requestMsg("renameFile|" + docs(item) + "|y.txt"), QByteArray("s_fail"));
        QVERIFY(model.exists(kLib, folder + "/y.txt"));
        server->releaseHeld(); // the others go; the rename's answer is still to come
        QVERIFY2(waitFor([&] { return serverContent(folder + "/y.txt") == edit; }),
                 qPrintable(serverContent(folder + "/y.txt")));
        QVERIFY2(waitFor([&] { return listedNames(folder).contains("y.txt") && !listedNames(folder).contains("x.txt"); }),
                 qPrintable(listedNames(folder).join(", ")));
        QVERIFY(!model.exists(kLib, item));
        QCOMPARE(readWhole(docs(folder + "/y.txt"), edit.size()), edit);
        QVERIFY(terminate(driver));
    }

    // A copy of a file whose edit waits to be uploaded: the server copies
    // the version it holds, and the copy's local copy, which holds the edit,
    // reads as changed here (or in conflict, where the server's copy has a
    // time of its own). The edit's upload waits until the copy is over;
    // sent while the server's answer still came, it made the local copy's
    // stamp that of the edit, and the copy read as synchronised with bytes
    // the server's copy lacks.
    void copyOfAFileWhoseEditWaitsReadsAsChanged()
    {
        const QString folder = "/copy-edit";
        const QString item = folder + "/x.txt";
        FakeModel &model = server->model();
        model.writeFile(kLib, item, "server x", T);
        model.makeFolder(kLib, folder + "-to");
        const QStringList others = placeTakers(folder);
        answerChangeLate("fileops/copy/");
        QProcess *driver = startDriver(patient());
        startServing(driver);
        const QByteArray edit = "the edit of x, not copied";
        QVERIFY(editWaitsItsTurn(item, others, edit));

        auto copying = std::async(std::launch::async, [&] {
            return AppMgr::requestMsg("moveFile|" + docs(item) + "&|" + docs(folder + "-to") + "|1");
        });
        QVERIFY(waitFor([&] { return model.exists(kLib, folder + "-to/x.txt"); }));
        server->releaseHeld(); // the others go; the copy's answer is still to come
        QCOMPARE(copying.get(), QByteArray("s_ok"));
        QVERIFY2(waitFor([&] { return serverContent(item) == edit; }), qPrintable(serverContent(item)));
        QCOMPARE(serverContent(folder + "-to/x.txt"), QString("server x"));
        QVERIFY(waitFor([&] { return fileContent(cached(folder + "-to/x.txt")) == edit; }));
        // Changed here; the server's copy may have a time of its own too.
        const QString copied = statusText(folder + "-to", "x.txt");
        QVERIFY2(copied == kChangedHere || copied == "remote 1 local 1 status 7 listed 7", qPrintable(copied));
        QVERIFY(waitFor([&] { return statusText(folder, "x.txt") == kSynced; }));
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

    // A folder renamed or removed while a local copy of a file dropped into
    // it runs: the change waits for the copy, which is not cut; a renamed
    // folder holds it whole at the new place.
    void folderChangedWhileALocalCopyRunsIntoIt_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("renamedTo"); // "" for a remove
        QTest::newRow("rename") << "renameFile|%1|u" << "u";
        QTest::newRow("remove") << "removeFile|%1" << "";
    }

    void folderChangedWhileALocalCopyRunsIntoIt()
    {
        QFETCH(QString, command);
        QFETCH(QString, renamedTo);
        const QString base = "/under-copy-" + QString::fromLatin1(QTest::currentDataTag());
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/t/keep.txt", "kept", T);
        const QByteArray content = patterned(3 << 20);
        const QString source = QDir::homePath() + "/outside/big.bin";
        DriveFixture::writeLocal(source, content);
        QProcess *driver = startDriverWithSlowFile(source, patient());
        startServing(driver);
        QCOMPARE(readWhole(docs(base + "/t/keep.txt"), 4), QByteArray("kept"));
        QVERIFY(waitFor([&] { return pathStatus(docs(base + "/t/keep.txt")) == STATUS_SYNCED; }));
        QVERIFY(QFile(source + ".hold").open(QIODevice::WriteOnly));
        QCOMPARE(AppMgr::requestMsg("moveFile|" + source + "&|" + docs(base + "/t") + "|1"), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return QFile::exists(source + ".held"); }));

        const QString waits = "a change waits for the work at " + cached(base + "/t");
        const int waitsBefore = loggedLines(waits);
        auto changing = std::async(std::launch::async,
                                   [&] { return AppMgr::requestMsg(command.arg(docs(base + "/t"))); });
        QVERIFY(waitFor([&] { return loggedLines(waits) > waitsBefore; }));
        QVERIFY(changing.wait_for(std::chrono::seconds(0)) == std::future_status::timeout);
        QVERIFY(QFile::remove(source + ".hold"));
        QCOMPARE(changing.get(), QByteArray("s_ok"));

        QVERIFY(!QFileInfo::exists(cached(base + "/t")));
        if (renamedTo.isEmpty()) {
            QVERIFY(!model.exists(kLib, base + "/t"));
        } else {
            const QString renamed = base + "/" + renamedTo;
            QVERIFY(model.exists(kLib, renamed + "/keep.txt"));
            QVERIFY(waitFor([&] { return fileContent(cached(renamed + "/big.bin")) == content; }));
            QCOMPARE(fileContent(cached(renamed + "/keep.txt")), QByteArray("kept"));
            QCOMPARE(QDir(cached(renamed)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList({"big.bin", "keep.txt"}));
        }
        QCOMPARE(fileContent(source), content);
        QVERIFY(terminate(driver));
        // Nothing of the copy comes back at the old place once it is over.
        QVERIFY(!QFileInfo::exists(cached(base + "/t")));
        QFile::remove(source);
    }

    // Two moves whose folders are each other's source and target, both
    // waiting behind a rename in one of them: each asks for the turns of
    // both folders at once, so neither waits for the other forever.
    void movesBetweenTwoFoldersInOppositeDirectionsBothGo()
    {
        const QString base = "/crossing";
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/x.txt", "x", T);
        model.writeFile(kLib, base + "/a/r.txt", "r", T);
        model.writeFile(kLib, base + "/b/y.txt", "y", T);
        // The rename is held while both moves line up, however long that takes.
        QProcess *driver = startDriver(patient());
        startServing(driver);
        const QString renameEndpoint = "/api2/repos/" + kLib + "/file/";
        FaultRule held = FaultRule::hold(renameEndpoint);
        held.method = "POST";
        held.times = 1;
        server->addFault(held);
        const int renames = requestsSent("POST", renameEndpoint);
        const auto waits = [&] { return dailylog::lines(configDir()).filter("waits for the one before it").size(); };
        const int waitsBefore = waits();

        auto renaming = std::async(std::launch::async,
                                   [&] { return AppMgr::requestMsg("renameFile|" + docs(base + "/a/r.txt") + "|s.txt"); });
        QVERIFY(waitFor([&] { return requestsSent("POST", renameEndpoint) == renames + 1; }));
        auto intoA = std::async(std::launch::async, [&] {
            return AppMgr::requestMsg("moveFile|" + docs(base + "/b/y.txt") + "&|" + docs(base + "/a") + "|0");
        });
        QVERIFY(waitFor([&] { return waits() == waitsBefore + 1; }));
        auto intoB = std::async(std::launch::async, [&] {
            return AppMgr::requestMsg("moveFile|" + docs(base + "/a/x.txt") + "&|" + docs(base + "/b") + "|0");
        });
        QVERIFY(waitFor([&] { return waits() == waitsBefore + 2; }));
        server->releaseHeld();
        QCOMPARE(renaming.get(), QByteArray("s_ok"));
        QCOMPARE(intoA.get(), QByteArray("s_ok"));
        QCOMPARE(intoB.get(), QByteArray("s_ok"));
        QCOMPARE(model.fileContent(kLib, base + "/a/y.txt").value_or(""), QByteArray("y"));
        QCOMPARE(model.fileContent(kLib, base + "/b/x.txt").value_or(""), QByteArray("x"));
        QCOMPARE(model.fileContent(kLib, base + "/a/s.txt").value_or(""), QByteArray("r"));
        QVERIFY(terminate(driver));
    }

    // A folder named with "&" may hold items whose path after the "&" reads
    // as another item's: a copy or move of such an item is refused (its
    // sources cannot be told apart), and the item that the rest names stays.
    void ampersandFolderHoldingADrivePathIsRefused_data()
    {
        QTest::addColumn<QString>("item"); // in Docs; "" for an item of the local disk
        QTest::addColumn<QString>("sources");
        const QString below = "/amp/a&/My Repositories/Docs/amp/b";
        const QString whole = "/amp/a&" + docs("/amp/b");
        QTest::newRow("path below the drive folder") << below << docs(below) + "&";
        QTest::newRow("whole drive path") << whole << docs(whole) + "&";
        QTest::newRow("without the list's end") << below << docs(below);
        QTest::newRow("short source") << below << "/My Repositories/Docs" + below + "&";
        QTest::newRow("local folder") << "" << QDir::homePath() + "/a&/My Repositories/Docs/amp/b&";
    }

    void ampersandFolderHoldingADrivePathIsRefused()
    {
        QFETCH(QString, item);
        QFETCH(QString, sources);
        FakeModel &model = server->model();
        model.writeFile(kLib, "/amp/b", "Docs' b", T);
        model.makeFolder(kLib, "/amp-to");
        const QString local = QDir::homePath() + "/a&/My Repositories/Docs/amp/b";
        if (item.isEmpty())
            DriveFixture::writeLocal(local, "local b");
        else
            model.writeFile(kLib, item, "inner b", T);
        QProcess *driver = startDriver();
        startServing(driver);

        QCOMPARE(AppMgr::requestMsg("moveFile|" + sources + "|" + docs("/amp-to") + "|0"), QByteArray("s_fail"));
        QCOMPARE(model.fileContent(kLib, "/amp/b").value_or(""), QByteArray("Docs' b"));
        QVERIFY(!model.exists(kLib, "/amp-to/b"));
        if (item.isEmpty())
            QCOMPARE(fileContent(local), QByteArray("local b"));
        else
            QCOMPARE(model.fileContent(kLib, item).value_or(""), QByteArray("inner b"));
        QVERIFY(terminate(driver));
        QDir(QDir::homePath() + "/a&").removeRecursively();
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

    // A library whose name holds a separator of drive paths shows it in a
    // stand-in: the paths below it reach its own items, never those of the
    // library named by the name's first part.
    void separatorInALibraryNameNeverLeadsIntoAnother_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("\\") << "Docs\\x";
        QTest::newRow("/") << "Docs/x";
    }

    void separatorInALibraryNameNeverLeadsIntoAnother()
    {
        QFETCH(QString, name);
        const QString other = QStringLiteral("ffff6666-0000-4000-8000-000000000006");
        FakeModel &model = server->model();
        model.addLibrary(library(other, name, 0));
        addedLibraries << other;
        model.writeFile(kLib, "/x/f.txt", "Docs' f", T);
        model.writeFile(other, "/f.txt", "other f", T);
        QProcess *driver = startDriver();
        QVERIFY(bridgeListens(bridgePort, *driver));
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 2; }));
        QString shown;
        for (const ServerRepo &repo : AppMgr::requestAllRepo(0)) {
            if (repo.id == other)
                shown = repo.name;
        }
        const QString root = drive("/My Repositories/" + shown);

        QCOMPARE(readWhole(root + "/f.txt", 7), QByteArray("other f"));
        QCOMPARE(AppMgr::requestMsg("removeFile|" + root + "/f.txt"), QByteArray("s_ok"));
        QVERIFY(!model.exists(other, "/f.txt"));
        QCOMPARE(model.fileContent(kLib, "/x/f.txt").value_or(""), QByteArray("Docs' f"));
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
};

TOVRIN_TEST_MAIN(TestDriveChanges)
#include "tst_drivechanges.moc"
