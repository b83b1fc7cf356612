// The built program over the bridge: a paste of a thousand files, which
// the drive answers, naming every item where the server put it, the names
// a file dropped from the local disk takes, names taken while the local
// side of a paste still runs, and a paste cut half-way by the process's
// end.

#include "common/driveprocessfixture.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "common/xvfb-display.h"
#include "platform/hidden-copies.h"

#include <QScopeGuard>

#include <future>
#include <optional>

using namespace driveprocessfixture;

class TestDrivePaste : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    // Reads the file through the drive until its local copy is the server's
    // version, stamped.
    void readToSynced(const QString &path, const QByteArray &content)
    {
        QCOMPARE(readWhole(docs(path), content.size()), content);
        QVERIFY(waitFor([&] { return pathStatus(docs(path)) == STATUS_SYNCED; }));
    }

    static QStringList entriesOf(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    // A paste of a thousand files, into an empty folder or one that holds
    // their names: the command answers, every item is at the name the server
    // gave it, and the local copies of those read before go with them.
    void copyOfAThousandFilesNamesEveryItem_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("into an empty folder") << false;
        QTest::newRow("into a folder holding their names") << true;
    }

    void copyOfAThousandFilesNamesEveryItem()
    {
        QFETCH(bool, taken);
        const int files = 1000;
        const QString base = taken ? "/thousand-taken" : "/thousand-free";
        const auto name = [](int i) { return QStringLiteral("Report %1.txt").arg(i, 4, 10, QLatin1Char('0')); };
        const auto arrived = [&](int i) {
            return taken ? QStringLiteral("Report %1 (1).txt").arg(i, 4, 10, QLatin1Char('0')) : name(i);
        };
        FakeModel &model = server->model();
        model.makeFolder(kLib, base + "/t");
        QString sources;
        for (int i = 0; i < files; ++i) {
            model.writeFile(kLib, base + "/s/" + name(i), "copied " + name(i).toUtf8(), T);
            if (taken)
                model.writeFile(kLib, base + "/t/" + name(i), "kept " + name(i).toUtf8(), T);
            sources += docs(base + "/s/" + name(i)) + "&";
        }
        const QList<int> read{0, 499, 999};
        QProcess *driver = startDriver();
        startServing(driver);
        for (const int i : read)
            readToSynced(base + "/s/" + name(i), "copied " + name(i).toUtf8());

        QCOMPARE(AppMgr::requestMsg(QStringLiteral("moveFile|%1|%2|1").arg(sources, docs(base + "/t"))),
                 QByteArray("s_ok"));
        for (int i = 0; i < files; ++i) {
            QCOMPARE(serverContent(base + "/t/" + arrived(i)), QString("copied " + name(i)));
            if (taken)
                QCOMPARE(serverContent(base + "/t/" + name(i)), QString("kept " + name(i)));
        }
        // The local copies follow on a thread of their own.
        for (const int i : read) {
            QVERIFY2(waitFor([&] { return fileContent(cached(base + "/t/" + arrived(i))) == "copied " + name(i); }),
                     qPrintable(arrived(i)));
            QCOMPARE(fileContent(cached(base + "/s/" + name(i))), "copied " + name(i).toUtf8());
        }
        QVERIFY(!QFileInfo::exists(cached(base + "/t/" + arrived(1))));
        if (!taken) {
            // The drive lists every arrival (a listing shows a thousand entries).
            int code = -1;
            QStringList listed;
            for (const ListFilesInfo &entry : AppMgr::requestAllRepoFiles(kLib, base + "/t", &code))
                listed << entry.name;
            QCOMPARE(listed.size(), files);
            for (int i = 0; i < files; ++i)
                QVERIFY2(listed.contains(arrived(i)), qPrintable(arrived(i)));
        }
        QVERIFY(terminate(driver));
    }

    // A folder of 1,005 files, whose listing shows the first 1000 and says
    // the server holds more: a copy or move naming an item the listing left
    // out, on the server or in the cache alone, is refused, and nothing is
    // sent; one of the first thousand goes. Listed whole, a folder keeps
    // the usual ways: a source on neither side is skipped, one the cache
    // holds alone arrives as a local item.
    void sourcesPastACutListingAreRefused_data()
    {
        QTest::addColumn<bool>("cut"); // the source folder holds 1,005 files, else a.txt alone
        QTest::addColumn<bool>("bareArray"); // the server lists without a word on paging
        QTest::addColumn<int>("copy");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("localCopies");
        QTest::addColumn<QString>("sent"); // the names the server is asked for; "" refused
        QTest::newRow("copy past the listing") << true << false << 1 << QStringList{"f1003.txt"} << QStringList()
                                               << "";
        QTest::newRow("move past the listing, with its local copy")
            << true << false << 0 << QStringList{"f1004.txt"} << QStringList{"f1004.txt"} << "";
        QTest::newRow("move of a local item alone")
            << true << false << 0 << QStringList{"mine.txt"} << QStringList{"mine.txt"} << "";
        QTest::newRow("copy of one within and one past")
            << true << false << 1 << QStringList{"f0001.txt", "f1002.txt"} << QStringList() << "";
        QTest::newRow("copy past a full bare listing")
            << true << true << 1 << QStringList{"f1003.txt"} << QStringList() << "";
        QTest::newRow("copy within the listing")
            << true << false << 1 << QStringList{"f0001.txt"} << QStringList() << "f0001.txt";
        QTest::newRow("move from a whole listing")
            << false << false << 0 << QStringList{"missing.txt", "mine.txt", "a.txt"} << QStringList{"mine.txt"}
            << "a.txt";
    }

    void sourcesPastACutListingAreRefused()
    {
        QFETCH(bool, cut);
        QFETCH(bool, bareArray);
        QFETCH(int, copy);
        QFETCH(QStringList, names);
        QFETCH(QStringList, localCopies);
        QFETCH(QString, sent);
        const QString base = "/cut-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        FakeModel &model = server->model();
        model.makeFolder(kLib, base + "/t");
        if (cut) {
            for (int i = 0; i < 1005; ++i)
                model.writeFile(kLib, QStringLiteral("%1/s/f%2.txt").arg(base).arg(i, 4, 10, QLatin1Char('0')), "f", T);
        } else {
            model.writeFile(kLib, base + "/s/a.txt", "a", T);
        }
        for (const QString &name : localCopies)
            DriveFixture::writeLocal(cached(base + "/s/" + name), "local " + name.toUtf8());
        const FakeServerOptions options = server->options();
        const auto formBack = qScopeGuard([this, options] { server->setOptions(options); });
        if (bareArray) {
            FakeServerOptions bare = options;
            bare.listingForm = FakeServerOptions::ListingForm::Array;
            server->setOptions(bare);
        }
        QProcess *driver = startDriver();
        startServing(driver);
        server->clearRequests();
        QString sources;
        for (const QString &name : names)
            sources += docs(base + "/s/" + name) + "&";

        const QByteArray answer = AppMgr::requestMsg(
            QStringLiteral("moveFile|%1|%2|%3").arg(sources, docs(base + "/t")).arg(copy));
        const QString endpoint = "/api2/repos/" + kLib + (copy ? "/fileops/copy/" : "/fileops/move/");
        if (sent.isEmpty()) {
            QCOMPARE(answer, QByteArray("s_fail"));
            QCOMPARE(requestsSent("POST", "/"), 0);
            QCOMPARE(QDir(cached(base + "/t")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        } else {
            QCOMPARE(answer, QByteArray("s_ok"));
            QCOMPARE(server->requestsTo(endpoint).size(), 1);
            QCOMPARE(server->requestsTo(endpoint).first().formValue("file_names"), sent);
            QVERIFY(model.exists(kLib, base + "/t/" + sent));
            QVERIFY(!model.exists(kLib, base + "/t/missing.txt"));
        }
        for (const QString &name : localCopies) {
            const QByteArray content = "local " + name.toUtf8();
            if (sent.isEmpty() || copy) {
                QCOMPARE(fileContent(cached(base + "/s/" + name)), content);
            } else {
                TRY_COMPARE(fileContent(cached(base + "/t/" + name)), content);
                QVERIFY(!QFileInfo::exists(cached(base + "/s/" + name)));
            }
        }
        QVERIFY(terminate(driver));
    }

    // A folder of 1,001 files, and z.txt, which sorts last: its listing shows
    // the first thousand and says the server holds more, and lists z.txt as
    // the cache's alone. A remove or rename of z.txt asks the server: where it
    // holds z.txt, the change is the server's, and the drive lists what the
    // server did; where it does not, z.txt is a local item, changed in the
    // cache alone.
    void changesPastACutListingAskTheServer_data()
    {
        QTest::addColumn<QString>("command"); // %1: z.txt
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QString>("renamed"); // "" for a remove
        QTest::newRow("remove of a server file") << "removeFile|%1" << true << "";
        QTest::newRow("rename of a server file") << "renameFile|%1|a.txt" << true << "a.txt";
        QTest::newRow("remove of a local file") << "removeFile|%1" << false << "";
        QTest::newRow("rename of a local file") << "renameFile|%1|a.txt" << false << "a.txt";
    }

    void changesPastACutListingAskTheServer()
    {
        QFETCH(QString, command);
        QFETCH(bool, onServer);
        QFETCH(QString, renamed);
        const QString base = "/past-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        FakeModel &model = server->model();
        for (int i = 0; i < 1001; ++i)
            model.writeFile(kLib, QStringLiteral("%1/f%2.txt").arg(base).arg(i, 4, 10, QLatin1Char('0')), "f", T);
        if (onServer)
            model.writeFile(kLib, base + "/z.txt", "server z", T);
        DriveFixture::writeLocal(cached(base + "/z.txt"), "local z");
        QProcess *driver = startDriver();
        startServing(driver);
        const auto listed = [&] {
            int code = -1;
            QStringList names;
            for (const ListFilesInfo &entry : AppMgr::requestAllRepoFiles(kLib, base, &code))
                names << entry.name;
            return code == 0 ? names : QStringList{"<code " + QString::number(code) + ">"};
        };
        const QStringList before = listed();
        QCOMPARE(before.size(), 1001);
        QCOMPARE(before.last(), QString("z.txt"));
        server->clearRequests();

        QCOMPARE(AppMgr::requestMsg(command.arg(docs(base + "/z.txt"))), QByteArray("s_ok"));
        QVERIFY(!model.exists(kLib, base + "/z.txt"));
        QCOMPARE(requestsSent("POST", "/"), onServer ? 1 : 0);
        // A rename asks for its new name too, which the listing leaves open.
        QCOMPARE(requestsSent("GET", "/api2/repos/" + kLib + "/file/detail/"), renamed.isEmpty() ? 1 : 2);
        QVERIFY(!QFileInfo::exists(cached(base + "/z.txt")));
        if (!renamed.isEmpty()) {
            QCOMPARE(fileContent(cached(base + "/" + renamed)), QByteArray("local z"));
            QCOMPARE(serverContent(base + "/" + renamed), onServer ? QString("server z") : QString("<none>"));
        }
        const QStringList after = listed();
        QCOMPARE(after.count("z.txt"), 0);
        QCOMPARE(after.count(renamed), renamed.isEmpty() ? 0 : 1);
        QVERIFY(terminate(driver));
    }

    // The same folder, and a name a new item takes there: the server is
    // asked whether it holds the name past the entries shown. The server's
    // z.txt, which the drive never listed, is neither taken by a rename of
    // a file of the cache's own (later removed), nor made anew, nor taken
    // by a file dropped in (later uploaded).
    void newNamesPastACutListingAskTheServer_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("rename, then remove") << "rename";
        QTest::newRow("create") << "create";
        QTest::newRow("drop, then upload") << "drop";
    }

    void newNamesPastACutListingAskTheServer()
    {
        QFETCH(QString, way);
        const QString base = "/past-new-" + way;
        FakeModel &model = server->model();
        for (int i = 0; i < 1001; ++i)
            model.writeFile(kLib, QStringLiteral("%1/f%2.txt").arg(base).arg(i, 4, 10, QLatin1Char('0')), "f", T);
        model.writeFile(kLib, base + "/z.txt", "server z", T);
        const QString outside = QDir::homePath() + "/outside" + base + "/z.txt";
        DriveFixture::writeLocal(outside, "mine");
        QProcess *driver = startDriver();
        startServing(driver);
        int code = -1;
        QCOMPARE(int(AppMgr::requestAllRepoFiles(kLib, base, &code).size()), 1000);
        // The one file of the cache's own in the folder, once there.
        const auto mine = [&] {
            const QStringList names = QDir(cached(base)).entryList(QDir::Files);
            return names.size() == 1 && fileContent(cached(base + "/" + names.first())) == "mine" ? names.first()
                                                                                              : QString();
        };

        if (way == "create") {
            QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(base + "/z.txt") + "|128|0"), QByteArray("s_fail"));
            QVERIFY(!QFileInfo::exists(cached(base + "/z.txt")));
            QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(base + "/new.txt") + "|128|0"), QByteArray("s_ok"));
            QVERIFY(QFileInfo::exists(cached(base + "/new.txt")));
        } else if (way == "rename") {
            QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(base + "/mine.txt") + "|128|0"), QByteArray("s_ok"));
            QVERIFY(writeThroughDrive(docs(base + "/mine.txt"), "mine"));
            QCOMPARE(AppMgr::requestMsg("renameFile|" + docs(base + "/mine.txt") + "|z.txt"), QByteArray("s_ok"));
            const QString renamed = mine();
            QVERIFY2(!renamed.isEmpty() && renamed != "z.txt", qPrintable(renamed));
            QCOMPARE(AppMgr::requestMsg("removeFile|" + docs(base + "/" + renamed)), QByteArray("s_ok"));
            QCOMPARE(mine(), QString());
        } else {
            int copy = 1;
            QCOMPARE(AppMgr::requestMoveFile(outside, docs(base), &copy), 0);
            TRY_VERIFY(!mine().isEmpty());
            const QString dropped = mine();
            QVERIFY2(dropped != "z.txt", qPrintable(dropped));
            QCOMPARE(AppMgr::requestMsg("upload|" + docs(base + "/" + dropped)), QByteArray("s_ok"));
            TRY_COMPARE(serverContent(base + "/" + dropped), QString("mine"));
        }
        QCOMPARE(serverContent(base + "/z.txt"), QString("server z"));
        QVERIFY(terminate(driver));
    }

    // A file from the local disk dropped into a folder that holds a.txt
    // (read into the cache) and "a (1).txt" (listed, never read) takes
    // neither name: "a (1).txt" still reads the server's bytes, and the
    // dropped file's upload leaves it as it was.
    void droppedFileTakesNoNameItsFolderLists()
    {
        const QString base = "/listed-names";
        FakeModel &model = server->model();
        model.writeFile(kLib, base + "/a.txt", "server a", T);
        model.writeFile(kLib, base + "/a (1).txt", "server a1", T);
        const QString outside = QDir::homePath() + "/outside" + base + "/a.txt";
        DriveFixture::writeLocal(outside, "mine");
        QProcess *driver = startDriver();
        startServing(driver);
        readToSynced(base + "/a.txt", "server a");

        QCOMPARE(AppMgr::requestMsg("moveFile|" + outside + "&|" + docs(base) + "|1"), QByteArray("s_ok"));
        TRY_COMPARE(fileContent(cached(base + "/a (2).txt")), QByteArray("mine"));
        QVERIFY(!QFileInfo::exists(cached(base + "/a (1).txt")));
        QCOMPARE(readWhole(docs(base + "/a (1).txt"), 9), QByteArray("server a1"));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(base + "/a (2).txt")), QByteArray("s_ok"));
        TRY_COMPARE(serverContent(base + "/a (2).txt"), QString("mine"));
        QCOMPARE(serverContent(base + "/a (1).txt"), QString("server a1"));
        QCOMPARE(fileContent(cached(base + "/a.txt")), QByteArray("server a"));
        QVERIFY(terminate(driver));
    }

    // A drop from the local disk, or a create, in a folder whose listing
    // failed, came broken or did not come: whether the server holds the
    // name is unknown, so it is refused, and nothing is copied or made,
    // then or later. In a folder the server lacks (made through the drive,
    // in the cache alone), both go on.
    void newNamesInAFolderOfUnknownEntries_data()
    {
        QTest::addColumn<QString>("way"); // "drop" or "create"
        QTest::addColumn<QString>("listing"); // "failed", "broken", "no answer" or "absent"
        for (const QString &way : {QStringLiteral("drop"), QStringLiteral("create")}) {
            for (const char *listing : {"failed", "broken", "no answer", "absent"})
                QTest::newRow(qPrintable(way + ", " + listing)) << way << listing;
        }
    }

    void newNamesInAFolderOfUnknownEntries()
    {
        QFETCH(QString, way);
        QFETCH(QString, listing);
        const QString base = "/unknown-" + QString::fromLatin1(QTest::currentDataTag()).remove(',').replace(' ', '-');
        const bool absent = listing == "absent";
        if (!absent)
            server->model().writeFile(kLib, base + "/kept.txt", "kept", T);
        const QString outside = QDir::homePath() + "/outside" + base + "/new.txt";
        DriveFixture::writeLocal(outside, "mine");
        QProcessEnvironment environment;
        // Answered before the listing is given up.
        if (listing == "no answer")
            environment.insert("TOVRIN_ANSWER_WITHIN_MS", "4000");
        QProcess *driver = startDriver(environment);
        startServing(driver);
        const QString listings = "/api2/repos/" + kLib + "/dir/";
        if (absent) {
            QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(base) + "|16|0"), QByteArray("s_ok"));
        } else {
            FaultRule fault = listing == "no answer" ? FaultRule::hold(listings)
                              : listing == "broken"  ? FaultRule::answer(listings, 200, "[{\"name\": ")
                                                     : FaultRule::answer(listings, 500, "{}");
            fault.method = "GET";
            server->addFault(fault);
        }

        const QString line = way == "drop" ? "moveFile|" + outside + "&|" + docs(base) + "|1"
                                           : "creatFile|" + docs(base + "/new.txt") + "|128|0";
        QCOMPARE(AppMgr::requestMsg(line), QByteArray(absent ? "s_ok" : "s_fail"));
        if (absent) {
            TRY_VERIFY(QFileInfo::exists(cached(base + "/new.txt")));
        } else {
            // Refused, not merely late.
            const QString refused = way == "drop" ? "drop refused: the server's entries of " + base + " are unknown"
                                                  : "not made: whether the server holds " + base
                                                        + "/new.txt is unknown";
            TRY_COMPARE(loggedLines(refused), 1);
            QVERIFY(!QFileInfo::exists(cached(base + "/new.txt")));
        }
        QCOMPARE(fileContent(outside), QByteArray("mine"));
        QVERIFY(terminate(driver));
    }

    // A file whose name is nearly as long as local file systems take,
    // dropped into a folder that holds that name: it arrives under a
    // numbered name whose stem gives way, or, where its extension leaves no
    // room for a number, the drop is refused. Never is it answered done
    // with nothing placed.
    void droppedLongNameIsNumberedToFit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("arrived"); // "" where refused
        QTest::newRow("252 bytes") << QString(248, 'n') + ".txt" << QString(247, 'n') + " (1).txt";
        QTest::newRow("an extension too long to number") << "a." + QString(253, 'e') << "";
    }

    void droppedLongNameIsNumberedToFit()
    {
        QFETCH(QString, name);
        QFETCH(QString, arrived);
        const QString base = "/long-name-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        server->model().writeFile(kLib, base + "/" + name, "server", T);
        const QString outside = QDir::homePath() + "/outside" + base + "/" + name;
        DriveFixture::writeLocal(outside, "mine");
        QProcess *driver = startDriver();
        startServing(driver);
        readToSynced(base + "/" + name, "server");

        const QByteArray answer = AppMgr::requestMsg("moveFile|" + outside + "&|" + docs(base) + "|1");
        if (arrived.isEmpty()) {
            QCOMPARE(answer, QByteArray("s_fail"));
        } else {
            QCOMPARE(answer, QByteArray("s_ok"));
            TRY_COMPARE(fileContent(cached(base + "/" + arrived)), QByteArray("mine"));
        }
        QCOMPARE(fileContent(cached(base + "/" + name)), QByteArray("server"));
        QVERIFY(terminate(driver));
        QStringList expected{name};
        if (!arrived.isEmpty())
            expected << arrived;
        expected.sort();
        QStringList held = entriesOf(cached(base));
        held.sort();
        QCOMPARE(held, expected);
    }

    // A move of 200 items whose local side is held half-way (the local move
    // of the 101st waits). A creatFile, or a drop of a file from the local
    // disk, onto a name a moved item takes came while the folder's turn was
    // the move's: it waits for the local side too. Every item arrives with
    // its local copy, the created file is the item that arrived there, and
    // the dropped file takes a free name.
    void namesTakenWhileTheLocalSideOfAMoveRuns_data()
    {
        QTest::addColumn<QString>("command"); // "create" or "drop"
        QTest::newRow("creatFile") << "create";
        QTest::newRow("drop") << "drop";
    }

    void namesTakenWhileTheLocalSideOfAMoveRuns()
    {
        QFETCH(QString, command);
        const int files = 200;
        const QString base = "/local-side-" + command;
        const auto name = [](int i) { return QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0')); };
        const auto local = [&](int i) { return "local " + name(i).toUtf8(); };
        FakeModel &model = server->model();
        QString sources;
        for (int i = 0; i < files; ++i) {
            model.writeFile(kLib, base + "/a/" + name(i), "server " + name(i).toUtf8(), T);
            DriveFixture::writeLocal(cached(base + "/a/" + name(i)), local(i));
            sources += docs(base + "/a/" + name(i)) + "&";
        }
        model.writeFile(kLib, base + "/b/kept.txt", "kept", T);
        const QString outside = QDir::homePath() + "/outside/f180.txt";
        DriveFixture::writeLocal(outside, "dropped");
        const QString held = cached(base + "/a/f100.txt");
        QVERIFY(QFile(held + ".hold").open(QIODevice::WriteOnly));
        QProcess *driver = startDriverWithSlowFile(held, patient());
        startServing(driver);
        const auto waiting = [] { return dailylog::lines(configDir()).filter("waits for the one before it").size(); };

        // A rename in the target, held at the server, keeps the folder's turn
        // while the move and the command line up behind it.
        const QString renameEndpoint = "/api2/repos/" + kLib + "/file/";
        FaultRule renameHeld = FaultRule::hold(renameEndpoint);
        renameHeld.method = "POST";
        renameHeld.times = 1;
        server->addFault(renameHeld);
        const int renames = server->requestsTo(renameEndpoint).size();
        auto renaming = std::async(std::launch::async, [&] {
            return AppMgr::requestMsg("renameFile|" + docs(base + "/b/kept.txt") + "|kept2.txt");
        });
        TRY_VERIFY(server->requestsTo(renameEndpoint).size() == renames + 1);
        int lined = waiting();
        auto moving = std::async(std::launch::async, [&] {
            return AppMgr::requestMsg(QStringLiteral("moveFile|%1|%2|0").arg(sources, docs(base + "/b")));
        });
        TRY_VERIFY(waiting() == lined + 1);
        const QString line = command == "create"
                                 ? "creatFile|" + docs(base + "/b/f150.txt") + "|128|0"
                                 : QStringLiteral("moveFile|%1&|%2|1").arg(outside, docs(base + "/b"));
        auto commanding = std::async(std::launch::async, [&] { return AppMgr::requestMsg(line); });
        TRY_VERIFY(waiting() == lined + 2);

        server->releaseHeld();
        QCOMPARE(renaming.get(), QByteArray("s_ok"));
        QCOMPARE(moving.get(), QByteArray("s_ok"));
        TRY_VERIFY(QFile::exists(held + ".held"));
        // The local side is held: served now, the command would be answered.
        const QString taken = cached(base + "/b/" + (command == "create" ? "f150.txt" : "f180.txt"));
        TRY_VERIFY(loggedLines("a change waits for the work at " + taken) > 0);
        QVERIFY(commanding.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
        QVERIFY(QFile::remove(held + ".hold"));
        QCOMPARE(commanding.get(), QByteArray("s_ok"));

        if (command == "drop")
            TRY_COMPARE(fileContent(cached(base + "/b/f180 (1).txt")), QByteArray("dropped"));
        for (int i = 0; i < files; ++i) {
            QVERIFY(model.exists(kLib, base + "/b/" + name(i)));
            QCOMPARE(fileContent(cached(base + "/b/" + name(i))), local(i));
            QVERIFY2(!QFileInfo::exists(cached(base + "/a/" + name(i))), qPrintable(name(i)));
        }
        QCOMPARE(fileContent(outside), QByteArray("dropped"));
        QVERIFY(terminate(driver));
    }

    // A paste of a large file from the local disk into a drive folder, or a
    // move of it from another file system, whose local copy is cut half-way
    // (its reads held there): the client is killed, ended with SIGTERM, or
    // loses its X display. Started again, the folder shows nothing under the
    // file's name, no hidden copy is left once the start's removal of
    // leftovers is over, and the source is whole. SIGTERM cancels the copy:
    // let go after that, it is not finished.
    void localCopyCutHalfWayLeavesNothingPartWritten_data()
    {
        QTest::addColumn<int>("copy");
        QTest::addColumn<QString>("end"); // "kill", "term" or "display"
        QTest::newRow("paste, killed") << 1 << "kill";
        QTest::newRow("paste, terminated") << 1 << "term";
        QTest::newRow("paste, display gone") << 1 << "display";
        QTest::newRow("move across file systems, killed") << 0 << "kill";
        QTest::newRow("move across file systems, terminated") << 0 << "term";
    }

    void localCopyCutHalfWayLeavesNothingPartWritten()
    {
        QFETCH(int, copy);
        QFETCH(QString, end);
        QProcessEnvironment environment;
        std::optional<testenv::XvfbDisplay> display;
        if (end == "display") {
            display.emplace();
            if (display->name().isEmpty())
                SKIP_UNLESS_CI("there is no Xvfb");
            environment.insert("DISPLAY", display->name());
            environment.insert("QT_QPA_PLATFORM", "xcb");
        }
        const QString folder = QStringLiteral("/cut-%1-%2").arg(copy).arg(end);
        const QString name = "film.bin";
        server->model().makeFolder(kLib, folder);
        QVERIFY(QDir().mkpath(cached(folder)));
        const QString source = QDir::homePath() + "/outside" + folder + "/" + name;
        const QByteArray content = patterned(4 << 20);
        DriveFixture::writeLocal(source, content);
        QVERIFY(QFile(source + ".hold").open(QIODevice::WriteOnly));
        environment.insert("TOVRIN_READ_HOLD_FROM", QString::number(content.size() / 4));
        if (copy == 0) {
            // The target folder is a file system of its own: the move copies.
            preload(&environment, "TOVRIN_OWN_MOUNT_LIB");
            environment.insert("TOVRIN_OWN_MOUNT", QFileInfo(cached(folder)).canonicalFilePath());
        }
        QProcess *driver = startDriverWithSlowFile(source, environment);
        QVERIFY2(preloaded(driver, "TOVRIN_READ_HOLD_LIB"), "the stand-in for slow storage is not loaded");
        if (copy == 0)
            QVERIFY2(preloaded(driver, "TOVRIN_OWN_MOUNT_LIB"), "the stand-in for the file system is not loaded");
        startServing(driver);
        QCOMPARE(AppMgr::requestMoveFile(source, docs(folder), &copy), 0);
        QVERIFY(waitFor([&] { return QFile::exists(source + ".held"); }));
        // Half-way, the copy is there only under a hidden name.
        const QStringList during = entriesOf(cached(folder));
        QVERIFY2(during.size() == 1 && platform::isHiddenCopyName(during.first()), qPrintable(during.join('|')));

        const QString cancelled = "cancelling 1 local copies or moves still running";
        const int cancelledBefore = loggedLines(cancelled);
        if (end == "display")
            display.reset();
        else
            ::kill(pid_t(driver->processId()), end == "kill" ? SIGKILL : SIGTERM);
        // Ending, the client cancels the copy; its next block lets it see that.
        if (end == "term")
            QVERIFY(waitFor([&] { return loggedLines(cancelled) > cancelledBefore; }));
        else
            QVERIFY(ended(driver));
        QVERIFY(QFile::remove(source + ".hold"));
        QVERIFY(ended(driver));

        const QString swept = "hidden copies that an earlier run left are removed";
        const int sweptBefore = loggedLines(swept);
        QProcess *again = startDriver();
        startServing(again);
        QVERIFY(waitFor([&] { return loggedLines(swept) > sweptBefore; }));
        int code = -1;
        for (const ListFilesInfo &entry : AppMgr::requestAllRepoFiles(kLib, folder, &code))
            QVERIFY2(entry.name != name, qPrintable(QStringLiteral("%1 bytes listed").arg(entry.size)));
        QCOMPARE(entriesOf(cached(folder)), QStringList());
        QCOMPARE(fileContent(source), content);
        QVERIFY(terminate(again));
        QFile::remove(source + ".held");
    }
};

TOVRIN_TEST_MAIN(TestDrivePaste)
#include "tst_drivepaste.moc"
