// The built program over the bridge: changes that wait for one another.
// One is held at the server while others line up behind it, each needing
// what another holds or waits for; none may hold what another waits for
// while it waits itself, so every one goes once the held one is over.

#include "common/driveprocessfixture.h"
#include "common/testmain.h"
#include "common/waits.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <future>
#include <vector>

using namespace driveprocessfixture;

class TestDriveWaits : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    QString base;

    QString endpoint(const QString &kind) const { return "/api2/repos/" + kLib + "/fileops/" + kind + "/"; }

    // "copy a/X.txt b", "move a/X.txt b" or "remove a" as the bridge says it.
    QString bridgeLine(const QString &command) const
    {
        const QStringList words = command.split(' ');
        if (words[0] == "remove")
            return "removeFile|" + docs(base + "/" + words[1]);
        return QStringLiteral("moveFile|%1&|%2|%3")
            .arg(docs(base + "/" + words[1]), docs(base + "/" + words[2]))
            .arg(words[0] == "copy" ? 1 : 0);
    }

    // Every item a command names, on the server: files end in ".txt".
    void makeItemsOf(const QStringList &commands)
    {
        FakeModel &model = server->model();
        for (const QString &command : commands) {
            const QStringList words = command.split(' ');
            for (int i = 1; i < words.size(); ++i) {
                const QString path = base + "/" + words[i];
                if (path.endsWith(".txt"))
                    model.writeFile(kLib, path, words[i].toUtf8(), T);
            }
        }
        for (const QString &command : commands) {
            const QStringList words = command.split(' ');
            for (int i = 1; i < words.size(); ++i) {
                const QString path = base + "/" + words[i];
                if (!path.endsWith(".txt") && !model.exists(kLib, path))
                    model.makeFolder(kLib, path);
            }
        }
    }

    // Changes the server was asked for so far.
    int changesSent() const
    {
        int count = 0;
        for (const RecordedRequest &request : server->requests())
            count += request.method != "GET" && request.path.startsWith("/api2/repos/" + kLib + "/") ? 1 : 0;
        return count;
    }

    static int waitsLogged()
    {
        static const QRegularExpression waits(
            QStringLiteral("waits for (the one before it|the work at|a local copy or an arrival at)"));
        return dailylog::lines(configDir()).filter(waits).size();
    }

    static bool answered(const std::future<QByteArray> &command)
    {
        return command.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // Sends line from a peer of its own, its answer to come in *answer;
    // true once the server has it, or the program logged that it waits.
    bool send(const QString &line, std::future<QByteArray> *answer)
    {
        const int sent = changesSent();
        const int waits = waitsLogged();
        *answer = std::async(std::launch::async, [line] { return AppMgr::requestMsg(line); });
        return waitFor([&] { return changesSent() > sent || waitsLogged() > waits || answered(*answer); },
                       waits::kSucceedsMs);
    }

private slots:
    void initTestCase() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    // The first command is held at the server; the others come in order,
    // each while those before it wait or work. Once the first is let go,
    // every one is answered s_ok and the server shows what they did.
    void noTwoChangesWaitForEachOther_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("there"); // at the end, on the server
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("one source into two folders while one is busy")
            << QStringList{"copy t1/W.txt e", "copy s/X.txt t1", "copy s/X.txt t2"}
            << QStringList{"e/W.txt", "t1/X.txt", "t2/X.txt", "s/X.txt"} << QStringList{};
        QTest::newRow("crossed copies") << QStringList{"copy t1/W.txt e", "copy s/X.txt t1", "copy t1/Y.txt s"}
                                        << QStringList{"t1/X.txt", "s/Y.txt", "s/X.txt", "t1/Y.txt"}
                                        << QStringList{};
        QTest::newRow("crossed moves") << QStringList{"copy t1/W.txt e", "move s/X.txt t1", "move t1/Y.txt s"}
                                       << QStringList{"e/W.txt", "t1/X.txt", "s/Y.txt"}
                                       << QStringList{"s/X.txt", "t1/Y.txt"};
        QTest::newRow("a copy crossing a move")
            << QStringList{"copy t1/W.txt e", "copy s/X.txt t1", "move t1/Y.txt s"}
            << QStringList{"t1/X.txt", "s/Y.txt", "s/X.txt"} << QStringList{"t1/Y.txt"};
        QTest::newRow("a remove above a source two copies wait for")
            << QStringList{"copy e/W.txt t1", "copy s/X.txt t1", "copy s/X.txt t1", "remove s"}
            << QStringList{"t1/X.txt", "t1/X (1).txt"} << QStringList{"s"};
        QTest::newRow("the same, the first copy from the busy folder")
            << QStringList{"copy t1/W.txt e", "copy s/X.txt t1", "copy s/X.txt t2", "remove s"}
            << QStringList{"t1/X.txt", "t2/X.txt"} << QStringList{"s"};
        QTest::newRow("a cycle of three copies")
            << QStringList{"copy a/W.txt e", "copy b/X.txt a", "copy c/Y.txt b", "copy a/Z.txt c"}
            << QStringList{"a/X.txt", "b/Y.txt", "c/Z.txt", "a/Z.txt"} << QStringList{};
        QTest::newRow("a cycle of three moves")
            << QStringList{"copy a/W.txt e", "move b/X.txt a", "move c/Y.txt b", "move a/Z.txt c"}
            << QStringList{"a/X.txt", "b/Y.txt", "c/Z.txt"} << QStringList{"b/X.txt", "c/Y.txt", "a/Z.txt"};
        QTest::newRow("a folder copied while a copy of its item waits")
            << QStringList{"copy Y/W.txt e", "copy F/a.txt Y", "copy F X"}
            << QStringList{"Y/a.txt", "X/F/a.txt", "F/a.txt"} << QStringList{};
        QTest::newRow("a source above another's target")
            << QStringList{"copy h/W.txt S/T", "copy q/Z.txt S/T", "copy S U"}
            << QStringList{"S/T/Z.txt", "U/S/T/W.txt", "U/S/T/Z.txt"} << QStringList{};
    }

    void noTwoChangesWaitForEachOther()
    {
        QFETCH(QStringList, commands);
        QFETCH(QStringList, there);
        QFETCH(QStringList, gone);
        base = "/waits-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        makeItemsOf(commands);
        QProcess *driver = startDriver(patient());
        startServing(driver);

        const QString kind = commands.first().section(' ', 0, 0);
        FaultRule held = FaultRule::hold(endpoint(kind));
        held.times = 1;
        server->addFault(held);
        const int heldBefore = server->requestsTo(endpoint(kind)).size();
        std::vector<std::future<QByteArray>> answers;
        answers.push_back(std::async(std::launch::async,
                                     [line = bridgeLine(commands.first())] { return AppMgr::requestMsg(line); }));
        // A failed check lets the held request go before the peers are waited for.
        const auto release = qScopeGuard([this] { server->releaseHeld(); });
        TRY_COMPARE(server->requestsTo(endpoint(kind)).size(), heldBefore + 1);
        for (int i = 1; i < commands.size(); ++i) {
            answers.emplace_back();
            QVERIFY2(send(bridgeLine(commands[i]), &answers.back()), qPrintable(commands[i]));
        }
        server->releaseHeld();
        for (int i = 0; i < commands.size(); ++i)
            QVERIFY2(answers[size_t(i)].get() == "s_ok", qPrintable(commands[i]));

        FakeModel &model = server->model();
        for (const QString &path : there)
            QVERIFY2(model.exists(kLib, base + "/" + path), qPrintable(path + " is missing"));
        for (const QString &path : gone)
            QVERIFY2(!model.exists(kLib, base + "/" + path), qPrintable(path + " is still there"));
        QVERIFY(terminate(driver));
    }

    // A rename at the server when another program copies the same item: the
    // copy waits for the rename, whose answer is what the server did, and
    // the drive lists the item under its new name.
    void renameAheadOfACopyOfItsItemIsAnsweredAsTheServerDid()
    {
        base = "/rename-then-copy";
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a/r.txt", "r", T);
        model.makeFolder(kLib, base + "/b");
        QProcess *driver = startDriver();
        startServing(driver);
        QCOMPARE(readWhole(docs(base + "/a/r.txt"), 1), QByteArray("r"));
        TRY_VERIFY(pathStatus(docs(base + "/a/r.txt")) == STATUS_SYNCED);

        const QString renameEndpoint = "/api2/repos/" + kLib + "/file/";
        FaultRule renameSlow = FaultRule::delay(renameEndpoint, 3000);
        renameSlow.method = "POST";
        renameSlow.times = 1;
        server->addFault(renameSlow);
        // The copy takes the server long: its answer comes only once let go.
        FaultRule copyHeld = FaultRule::hold(endpoint("copy"));
        copyHeld.times = 1;
        server->addFault(copyHeld);
        const auto release = qScopeGuard([this] { server->releaseHeld(); });
        const int renames = requestsSent("POST", renameEndpoint);
        auto renaming = std::async(std::launch::async, [&] {
            return AppMgr::requestMsg("renameFile|" + docs(base + "/a/r.txt") + "|r2.txt");
        });
        TRY_VERIFY(requestsSent("POST", renameEndpoint) > renames);
        std::future<QByteArray> copying;
        QVERIFY(send(bridgeLine("copy a/r.txt b"), &copying));

        QCOMPARE(renaming.get(), QByteArray("s_ok"));
        QVERIFY(model.exists(kLib, base + "/a/r2.txt"));
        int code = -1;
        QStringList names;
        for (const ListFilesInfo &entry : AppMgr::requestAllRepoFiles(kLib, base + "/a", &code))
            names << entry.name;
        QCOMPARE(names, QStringList{"r2.txt"});
        QCOMPARE(fileContent(cached(base + "/a/r2.txt")), QByteArray("r"));
        server->releaseHeld();
        // The item it named is gone from the server by then.
        QCOMPARE(copying.get(), QByteArray("s_fail"));
        QVERIFY(terminate(driver));
    }

    // b holds big.bin, cached, and c.txt: a file big.bin pasted into b from
    // the local disk takes "big (1).bin", and while its bytes are copied
    // another program renames c.txt to that name; the server answers the
    // rename only once the drop is in place. The rename takes another name,
    // and each item the drive lists reads its own bytes.
    void renameOntoTheNameADropTakesTakesAnother()
    {
        base = "/rename-onto-drop";
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/b/big.bin", "server big", T);
        model.writeFile(kLib, base + "/b/c.txt", "c bytes", T);
        const QString source = QDir::homePath() + "/outside" + base + "/big.bin";
        const QByteArray dropped = patterned(4 << 20);
        DriveFixture::writeLocal(source, dropped);
        QProcessEnvironment environment = patient();
        environment.insert("TOVRIN_READ_HOLD_FROM", QString::number(dropped.size() / 4));
        QProcess *driver = startDriverWithSlowFile(source, environment);
        QVERIFY2(preloaded(driver, "TOVRIN_READ_HOLD_LIB"), "the stand-in for slow storage is not loaded");
        startServing(driver);
        QCOMPARE(readWhole(docs(base + "/b/big.bin"), 10), QByteArray("server big"));
        QVERIFY(holdReadsOf(source));
        int copy = 1;
        QCOMPARE(AppMgr::requestMoveFile(source, docs(base + "/b"), &copy), 0);
        TRY_VERIFY(QFile::exists(source + ".held"));

        const QString renameEndpoint = "/api2/repos/" + kLib + "/file/";
        FaultRule renameHeld = FaultRule::hold(renameEndpoint);
        renameHeld.method = "POST";
        renameHeld.times = 1;
        server->addFault(renameHeld);
        const auto release = qScopeGuard([this] { server->releaseHeld(); });
        const int renames = server->requestsTo(renameEndpoint).size();
        const QString rename = "renameFile|" + docs(base + "/b/c.txt") + "|big (1).bin";
        auto renaming = std::async(std::launch::async, [rename] { return AppMgr::requestMsg(rename); });
        TRY_VERIFY(server->requestsTo(renameEndpoint).size() > renames);
        const QString renamed = server->requestsTo(renameEndpoint).last().formValue("newname");
        QVERIFY(QFile::remove(source + ".hold"));
        TRY_COMPARE(fileContent(cached(base + "/b/big (1).bin")), dropped);
        server->releaseHeld();
        QCOMPARE(renaming.get(), QByteArray("s_ok"));

        QVERIFY2(renamed != "big (1).bin", "the rename took the name the drop fills");
        QVERIFY(!model.exists(kLib, base + "/b/c.txt"));
        QCOMPARE(serverContent(base + "/b/" + renamed), QString("c bytes"));
        QStringList names = listedNames(base + "/b");
        names.sort();
        QStringList expected{"big (1).bin", renamed, "big.bin"};
        expected.sort();
        QCOMPARE(names, expected);
        QCOMPARE(readWhole(docs(base + "/b/" + renamed), 7), QByteArray("c bytes"));
        QCOMPARE(readWhole(docs(base + "/b/big (1).bin"), dropped.size()), dropped);
        QVERIFY(terminate(driver));
    }

    // A file from the local disk pasted into b (a drop) whose bytes are still
    // being copied into the cache: other items of b change meanwhile, and
    // the dropped file arrives whole once its reads go on.
    void dropBeingCopiedLeavesItsFolderFree_data()
    {
        QTest::addColumn<QString>("command"); // %1: b's other item, %2: b
        QTest::addColumn<QString>("after"); // on the server, under b
        QTest::newRow("rename") << "renameFile|%1|other2.txt" << "other2.txt";
        QTest::newRow("create") << "creatFile|%2/new.txt|128|0" << "other.txt";
        QTest::newRow("remove") << "removeFile|%1" << "";
    }

    void dropBeingCopiedLeavesItsFolderFree()
    {
        QFETCH(QString, command);
        QFETCH(QString, after);
        base = "/drop-" + QString::fromLatin1(QTest::currentDataTag());
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/b/other.txt", "other", T);
        const QString source = QDir::homePath() + "/outside" + base + "/film.bin";
        const QByteArray content = patterned(4 << 20);
        DriveFixture::writeLocal(source, content);
        QVERIFY(QFile(source + ".hold").open(QIODevice::WriteOnly));
        const auto letGo = qScopeGuard([&] { QFile::remove(source + ".hold"); });
        QProcessEnvironment environment;
        environment.insert("TOVRIN_READ_HOLD_FROM", QString::number(content.size() / 4));
        QProcess *driver = startDriverWithSlowFile(source, environment);
        QVERIFY2(preloaded(driver, "TOVRIN_READ_HOLD_LIB"), "the stand-in for slow storage is not loaded");
        startServing(driver);
        int code = -1;
        AppMgr::requestAllRepoFiles(kLib, base + "/b", &code);
        int copy = 1;
        QCOMPARE(AppMgr::requestMoveFile(source, docs(base + "/b"), &copy), 0);
        TRY_VERIFY(QFile::exists(source + ".held"));

        const QString line = QString(command).replace("%1", docs(base + "/b/other.txt")).replace("%2", docs(base + "/b"));
        QCOMPARE(AppMgr::requestMsg(line), QByteArray("s_ok"));
        QVERIFY(QFile::exists(source + ".held"));
        if (!after.isEmpty())
            QVERIFY(model.exists(kLib, base + "/b/" + after));
        if (!command.startsWith("creatFile"))
            QVERIFY(!model.exists(kLib, base + "/b/other.txt"));

        QVERIFY(QFile::remove(source + ".hold"));
        TRY_COMPARE(fileContent(cached(base + "/b/film.bin")), content);
        QVERIFY(terminate(driver));
        QFile::remove(source + ".held");
    }
};

TOVRIN_TEST_MAIN(TestDriveWaits)
#include "tst_drivewaits.moc"
