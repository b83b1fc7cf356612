// Changes made through the drive: creating in the local cache, deleting,
// renaming, copying and moving on the fake server, and patching cached listings.

#include "common/apitestsupport.h"
#include "common/drivefixture.h"
#include "common/folderwait.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "file/drive-paths.h"
#include "api/reply-timeout.h"
#include "file/file-mgr.h"
#include "file/grants.h"
#include "view/msg-box.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace drivefixture;

namespace {

// Exercises the folder manager's changes to the drive: creating items in the account's local
// cache, deleting, renaming, copying and moving through a fake server, and editing cached listings
// without asking the server again. Each test gets a new DriveFixture with three libraries, one of
// them read-only, plus a few files and folders, and logs in. The folderwait helpers block until a
// change answers. The tests then check return codes, the done signals, the fake server's model and
// recorded requests, and the files in the cache. Bad ids, paths and names must be refused before
// any request leaves, with nothing on disk touched.
const QString kLib = "aaaa1111-0000-4000-8000-000000000001";
const QString kOther = "bbbb2222-0000-4000-8000-000000000002";
const QString kReadOnly = "cccc3333-0000-4000-8000-000000000003";

// Listing entries that carry only a name, which is all uniqueName compares against.
std::vector<ListFilesInfo> entriesNamed(const QStringList &names)
{
    std::vector<ListFilesInfo> entries;
    for (const QString &name : names) {
        ListFilesInfo entry;
        entry.name = name;
        entries.push_back(entry);
    }
    return entries;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as "<missing>", so one comparison tells a missing file
    // from an empty one, which reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestFolderChanges : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<DriveFixture> fx;
    // One manager instance serves every test; tests that shorten its timings set them through
    // setTimings.
    FolderMgr *mgr = FolderMgr::instance();

    // The logged-in account's cache folder; the refusal tests aim at its sibling "8", which their
    // rows treat as another account's folder.
    QString accountDir() const { return configMsg::instance()->configDir() + "/file_data/7/"; }
    QString local(const QString &repoId, const QString &path) const { return fx->localPath(repoId, path); }
    int requestsTo(const QString &repoId, const QString &endpoint) const
    {
        return fx->server->requestsTo("/api2/repos/" + repoId + "/" + endpoint).size();
    }
    bool onServer(const QString &repoId, const QString &path) const
    {
        return fx->server->model().exists(repoId, path);
    }

private slots:
    void init()
    {
        fx.reset(new DriveFixture);
        FakeModel &model = fx->server->model();
        model.addLibrary(library(kLib, "Docs"));
        model.addLibrary(library(kOther, "Other"));
        FakeLibrary readOnly = library(kReadOnly, "Shared", 1);
        readOnly.permission = "r";
        model.addLibrary(readOnly);
        model.writeFile(kLib, "/top.txt", "top");
        model.writeFile(kLib, "/r/a.txt", "a");
        model.writeFile(kLib, "/r/b.txt", "b");
        model.makeFolder(kLib, "/r/Photos");
        model.makeFolder(kLib, "/r/album");
        model.makeFolder(kOther, "/in");
        model.writeFile(kReadOnly, "/locked.txt", "l");
        QVERIFY(fx->login(3));
    }

    void cleanup() { fx.reset(); }

    void uniqueName_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("result");
        const QStringList folder{"a.txt", "b.txt", "album"};
        QTest::newRow("free") << folder << "c.txt" << false << "c.txt";
        // The counter goes before the last dot: b.txt is taken, so b(1).txt comes back.
        QTest::newRow("taken") << folder << "b.txt" << false << "b(1).txt";
        // Names are matched regardless of case, and the wanted name keeps its own case: B.TXT
        // gives B(1).TXT.
        QTest::newRow("taken in other case") << folder << "B.TXT" << false << "B(1).TXT";
        // The item's own current name counts as taken like any other.
        QTest::newRow("own old name") << folder << "a.txt" << false << "a(1).txt";
        QTest::newRow("several dots, free") << folder << "report.final.docx" << false << "report.final.docx";
        QTest::newRow("several dots, taken") << QStringList{"report.final.docx"} << "report.final.docx" << false
                                             << "report.final(1).docx";
        // For a folder the whole name is the stem, so v1.2 becomes v1.2(1), not v1(1).2.
        QTest::newRow("folder keeps its dots") << QStringList{"v1.2"} << "v1.2" << true << "v1.2(1)";
        QTest::newRow("folder in other case") << folder << "Album" << true << "Album(1)";
        // Counters that are taken are skipped: README and README(1) exist, so README(2) comes
        // back.
        QTest::newRow("no suffix") << QStringList{"README", "README(1)"} << "README" << false << "README(2)";
        // An empty suffix after a trailing dot keeps its dot: x. becomes x(1).
        QTest::newRow("trailing dot") << QStringList{"x."} << "x." << false << "x(1).";
    }

    void uniqueName()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, wanted);
        QFETCH(bool, folder);
        QFETCH(QString, result);
        QCOMPARE(FolderMgr::uniqueName(entriesNamed(taken), wanted, folder), result);
    }

    void uniqueNameWhenEveryCounterIsTaken()
    {
        QStringList taken{"x.txt"};
        // Fills every counter from 1 to 9999; the name then carries 32 hex digits in the brackets
        // in place of a counter.
        for (int n = 1; n < 10000; ++n)
            taken << QString("x(%1).txt").arg(n);
        const QString name = FolderMgr::uniqueName(entriesNamed(taken), "x.txt", false);
        QVERIFY2(QRegularExpression("^x\\([0-9a-f]{32}\\)\\.txt$").match(name).hasMatch(), qPrintable(name));
    }

    void createFile()
    {
        const int before = fx->server->requests().size();
        const QString folder = local(kLib, "/new/deep");
        // With 0x10 a folder is made, missing parents included, and making it again where it
        // exists still returns 0.
        QCOMPARE(mgr->createFile(folder, 0x10, 0), 0);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(mgr->createFile(folder, 0x10 | 0x20, 0), 0); // exists already

        const QString file = local(kLib, "/other/dir/n.txt");
        // With 0x20 an empty file is made, along with its missing folders, whatever the third
        // argument is.
        QCOMPARE(mgr->createFile(file, 0x20, 99), 0);
        QCOMPARE(readAll(file), QByteArray());
        DriveFixture::writeLocal(file, "keep me");
        // With 0x80 an existing file keeps its content.
        QCOMPARE(mgr->createFile(file, 0x80, 0), 0);
        QCOMPARE(readAll(file), QByteArray("keep me"));
        // Nothing is sent to the server: creation works in the cache alone.
        QCOMPARE(fx->server->requests().size(), before);

        PathInfo info;
        folderwait::pathStatus(mgr, kLib, "/other/dir/n.txt", file, info, false);
        // The new file is known only locally, which path status reports as 2.
        QCOMPARE(info.status, 2);
    }

    // Nothing is made outside the account's cache folder, whatever the caller hands in.
    void createRefusesPathsOutsideTheCache_data()
    {
        // Rows are relative to accountDir.
        QTest::addColumn<QString>("relative"); // to the account's cache folder; "!" marks an absolute path
        QTest::newRow("other account") << "../8/x";
        QTest::newRow("climbing from a library") << kLib + "/../../8/x";
        QTest::newRow("library id with a blank") << "not an id/x";
        QTest::newRow("absolute elsewhere") << "!";
    }

    void createRefusesPathsOutsideTheCache()
    {
        QFETCH(QString, relative);
        QTemporaryDir elsewhere;
        const QString path = relative == "!" ? elsewhere.filePath("x") : accountDir() + relative;
        // Refused for a folder and for a file alike, and neither the item nor another account's
        // folder is made.
        QCOMPARE(mgr->createFile(path, 0x10, 0), -1);
        QCOMPARE(mgr->createFile(path, 0x20, 0), -1);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(configMsg::instance()->configDir() + "/file_data/8"));
    }

    void removeLocalOnlyItem()
    {
        const QString path = local(kLib, "/r/mine.txt");
        DriveFixture::writeLocal(path, "m");
        QSignalSpy done(mgr, &FolderMgr::signal_delete_done);
        // An item with no server counterpart is removed from the cache only; the signal still
        // fires once, with the library id and path.
        QCOMPARE(folderwait::removeFile(mgr, path, kLib, "/r/mine.txt"), 0);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0), (QVariantList{kLib, "/r/mine.txt"}));
        QCOMPARE(requestsTo(kLib, "fileops/delete/"), 0);
    }

    void removeServerItems_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("signalled");
        // A file at the library root is signalled with a doubled leading slash, while a deeper
        // folder keeps its path as given.
        QTest::newRow("file at the library root") << "/top.txt" << "//top.txt";
        QTest::newRow("folder") << "/r/Photos" << "/r/Photos";
    }

    void removeServerItems()
    {
        QFETCH(QString, path);
        QFETCH(QString, signalled);
        const QString copy = local(kLib, path);
        // A file is put inside the local copy, so removal must take a folder that is not empty.
        DriveFixture::writeLocal(copy + "/inside", "i");
        QSignalSpy done(mgr, &FolderMgr::signal_delete_done);
        QCOMPARE(folderwait::removeFile(mgr, copy, kLib, path), 0);
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY(!onServer(kLib, path));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0), (QVariantList{kLib, signalled}));
    }

    void refusedDeleteAnswersFailure()
    {
        QSignalSpy done(mgr, &FolderMgr::signal_delete_done);
        QCOMPARE(folderwait::removeFile(mgr, local(kReadOnly, "/locked.txt"), kReadOnly, "/locked.txt"), -1);
        QVERIFY(onServer(kReadOnly, "/locked.txt"));
        // One delete is sent and the read-only library refuses it.
        QCOMPARE(requestsTo(kReadOnly, "fileops/delete/"), 1);
        // Gives a late signal time to arrive before checking that none came.
        QTest::qWait(20);
        QCOMPARE(done.size(), 0);
    }

    void deleteWithoutAnswerAnswersFailure()
    {
        FolderMgr::Timings timings = fx->timings();
        // A short wait makes the delete give up while its request is still held.
        timings.changeWaitMs = 50;
        mgr->setTimings(timings);
        fx->server->addFault(FaultRule::hold("/api2/repos/" + kLib + "/fileops/delete/"));
        QSignalSpy done(mgr, &FolderMgr::signal_delete_done);
        QCOMPARE(folderwait::removeFile(mgr, local(kLib, "/r/a.txt"), kLib, "/r/a.txt"), -1);
        // The server did it in the end: the change is still reported.
        TRY_COMPARE(requestsTo(kLib, "fileops/delete/"), 1);
        QCOMPARE(done.size(), 0);
        fx->server->releaseHeld();
        TRY_COMPARE(done.size(), 1);
    }

    void removeNothingAnywhere()
    {
        QSignalSpy done(mgr, &FolderMgr::signal_delete_done);
        // An item neither in the cache nor on the server counts as removed: 0, no signal and no
        // request.
        QCOMPARE(folderwait::removeFile(mgr, local(kLib, "/r/none"), kLib, "/r/none"), 0);
        QCOMPARE(done.size(), 0);
        QCOMPARE(requestsTo(kLib, "fileops/delete/"), 0);
    }

    void removeRefusesBadInput_data()
    {
        QTest::addColumn<QString>("localPath");
        QTest::addColumn<QString>("repoId");
        QTest::addColumn<QString>("repoPath");
        QTest::newRow("path climbing out") << kLib + "/../" + kOther + "/in" << kLib << "/../" + kOther + "/in";
        QTest::newRow("id climbing out") << kLib + "/in" << ".." << "/in";
        QTest::newRow("local copy elsewhere") << "../8/in" << kLib << "/in";
        // The library root and a path ending in a separator are refused like climbing paths.
        QTest::newRow("library root") << kOther + "/" << kOther << "/";
        QTest::newRow("path ending in a separator") << kOther + "/in/" << kOther << "/in/";
    }

    void removeRefusesBadInput()
    {
        QFETCH(QString, localPath);
        QFETCH(QString, repoId);
        QFETCH(QString, repoPath);
        const QString victim = local(kOther, "/in/keep.txt");
        DriveFixture::writeLocal(victim, "k");
        // Decoys in the other library and in the other account's folder, which a climbing path
        // could reach; both must survive.
        DriveFixture::writeLocal(accountDir() + "../8/in/keep.txt", "k");
        const int before = fx->server->requests().size();
        QCOMPARE(folderwait::removeFile(mgr, accountDir() + localPath, repoId, repoPath), -1);
        QVERIFY(QFileInfo::exists(victim));
        QVERIFY(QFileInfo::exists(accountDir() + "../8/in/keep.txt"));
        QCOMPARE(fx->server->requests().size(), before);
    }

    void renameServerFile()
    {
        const QString copy = local(kLib, "/r/a.txt");
        DriveFixture::writeLocal(copy, "a");
        QSignalSpy done(mgr, &FolderMgr::signal_rename_done);
        QCOMPARE(folderwait::renameFile(mgr, copy, kLib, "/r/a.txt", "b.txt"), 0);
        // b.txt is taken, so the server item and its local copy both end up as b(1).txt.
        QVERIFY(onServer(kLib, "/r/b(1).txt"));
        QVERIFY(!onServer(kLib, "/r/a.txt"));
        QVERIFY(QFileInfo::exists(local(kLib, "/r/b(1).txt")));
        QVERIFY(!QFileInfo::exists(copy));
        QCOMPARE(done.size(), 1);
        // The signal gives library, old path, the name actually given, and true for a server item.
        QCOMPARE(done.at(0), (QVariantList{kLib, "/r/a.txt", "b(1).txt", true}));
    }

    void renameServerFolderAvoidsNamesInOtherCase()
    {
        QSignalSpy done(mgr, &FolderMgr::signal_rename_done);
        // Photos is renamed to Album, but album exists, so the folder becomes Album(1).
        QCOMPARE(folderwait::renameFile(mgr, local(kLib, "/r/Photos"), kLib, "/r/Photos", "Album"), 0);
        QVERIFY(onServer(kLib, "/r/Album(1)"));
        const QList<RecordedRequest> renames = fx->server->requestsTo("/api2/repos/" + kLib + "/dir/");
        // The folder rename goes out as a POST to dir/ carrying operation=rename and the name
        // actually given.
        QCOMPARE(renames.last().method, QString("POST"));
        QCOMPARE(renames.last().formValue("operation"), QString("rename"));
        QCOMPARE(renames.last().formValue("newname"), QString("Album(1)"));
        QCOMPARE(done.at(0), (QVariantList{kLib, "/r/Photos", "Album(1)", true}));
    }

    void renameLocalOnlyItem()
    {
        const QString copy = local(kLib, "/r/draft.txt");
        DriveFixture::writeLocal(copy, "d");
        QSignalSpy done(mgr, &FolderMgr::signal_rename_done);
        QCOMPARE(folderwait::renameFile(mgr, copy, kLib, "/r/draft.txt", "final.txt"), 0);
        QCOMPARE(readAll(local(kLib, "/r/final.txt")), QByteArray("d"));
        // A local-only rename sends no file/ request, and its signal ends in false.
        QCOMPARE(done.at(0), (QVariantList{kLib, "/r/draft.txt", "final.txt", false}));
        QCOMPARE(requestsTo(kLib, "file/"), 0);
    }

    // A local copy still fills the name an item is renamed to: the rename
    // takes the next free name at once, and the copy keeps its own.
    void renameAvoidsNamesALocalCopyFills_data()
    {
        QTest::addColumn<bool>("localOnly"); // a local-only item, else the server's
        QTest::newRow("local item") << true;
        QTest::newRow("server item") << false;
    }

    void renameAvoidsNamesALocalCopyFills()
    {
        QFETCH(bool, localOnly);
        const QString name = localOnly ? "draft.txt" : "a.txt";
        const QString copy = local(kLib, "/r/" + name);
        if (localOnly)
            DriveFixture::writeLocal(copy, "d");
        // A claim to fill final.txt, held for the whole rename; it puts nothing on disk, as the
        // last check shows.
        const GrantPtr filling = Grants::instance()->holdNow(Claims().fill(local(kLib, "/r/final.txt")));
        QSignalSpy done(mgr, &FolderMgr::signal_rename_done);
        QCOMPARE(folderwait::renameFile(mgr, copy, kLib, "/r/" + name, "final.txt"), 0);
        // Let go right after the rename so the claim does not outlive the test.
        filling->letGoAll();
        const QString given = "final(1).txt";
        QCOMPARE(done.at(0), (QVariantList{kLib, "/r/" + name, given, !localOnly}));
        if (localOnly)
            QCOMPARE(readAll(local(kLib, "/r/" + given)), QByteArray("d"));
        else
            QVERIFY(onServer(kLib, "/r/" + given));
        QVERIFY(!QFileInfo::exists(local(kLib, "/r/final.txt")));
    }

    // The server renames a file whose local copy, with an upload still to
    // go, cannot follow: a file was put at the new name meanwhile, from
    // outside the drive. The local copy keeps its bytes, its stamp's name
    // and its upload; nothing of it moves onto the other file.
    void localCopyThatCannotFollowARenameKeepsItsUpload()
    {
        const QString copy = local(kLib, "/r/a.txt");
        const QString other = local(kLib, "/r/final.txt");
        DriveFixture::writeLocal(copy, "edited a");
        FileMgr *transfers = FileMgr::instance();
        transfers->setAccount(fx->account);
        // The transfer manager is shared, so its account is reset when the test ends, failure
        // included.
        const auto noAccount = qScopeGuard([transfers] { transfers->setAccount(Account()); });
        // The upload for a.txt is queued before the rename and expected to still wait afterwards.
        QCOMPARE(transfers->addUploadTask(kLib, "/r/a.txt", copy, LEVEL_NORMAL), int(TASK_NONE));
        const QString endpoint = "/api2/repos/" + kLib + "/file/";
        FaultRule held = FaultRule::hold(endpoint);
        held.method = "POST";
        fx->server->addFault(held);
        // Releases the held rename request on any exit, so the fake server keeps no request past
        // the test.
        const auto release = qScopeGuard([this] { fx->server->releaseHeld(); });

        int result = 1;
        bool answered = false;
        // The callback form of renameFile; with no deadline, only the answer sets answered.
        mgr->renameFile(copy, kLib, "/r/a.txt", "final.txt", QDeadlineTimer::Forever, [&](int given) {
            result = given;
            answered = true;
        });
        // Waits until the server has the rename request before putting a file at the new name.
        QVERIFY(QTest::qWaitFor([&] { return requestsTo(kLib, "file/") == 1; }, waits::kSucceedsMs));
        DriveFixture::writeLocal(other, "put here from outside");
        fx->server->releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return answered; }, waits::kSucceedsMs));

        QCOMPARE(result, 0);
        QVERIFY(onServer(kLib, "/r/final.txt"));
        QCOMPARE(readAll(copy), QByteArray("edited a"));
        QCOMPARE(readAll(other), QByteArray("put here from outside"));
        // The upload stays under the old path, and none is created for the other file's path.
        QCOMPARE(transfers->uploadTaskState(kLib, "/r/a.txt"), int(UPLOAD_WAITING));
        QCOMPARE(transfers->uploadTaskState(kLib, "/r/final.txt"), int(TASK_NONE));
    }

    void refusedRenameKeepsTheLocalName()
    {
        const QString copy = local(kReadOnly, "/locked.txt");
        DriveFixture::writeLocal(copy, "l");
        QSignalSpy done(mgr, &FolderMgr::signal_rename_done);
        // The read-only library refuses the rename, so the local copy keeps its name and no signal
        // comes.
        QCOMPARE(folderwait::renameFile(mgr, copy, kReadOnly, "/locked.txt", "open.txt"), -1);
        QVERIFY(QFileInfo::exists(copy));
        QVERIFY(!QFileInfo::exists(local(kReadOnly, "/open.txt")));
        QVERIFY(onServer(kReadOnly, "/locked.txt"));
        QTest::qWait(20);
        QCOMPARE(done.size(), 0);
    }

    void renameRefusesBadNames_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::newRow("empty") << "";
        QTest::newRow("current") << ".";
        QTest::newRow("parent") << "..";
        QTest::newRow("separator") << "../../8/x.txt";
        QTest::newRow("backslash") << "..\\x.txt";
        // A name with an embedded NUL character is refused like one holding separators.
        QTest::newRow("nul") << QString("x") + QChar(0);
    }

    void renameRefusesBadNames()
    {
        QFETCH(QString, newName);
        const QString copy = local(kLib, "/r/a.txt");
        DriveFixture::writeLocal(copy, "a");
        const int before = fx->server->requests().size();
        QCOMPARE(folderwait::renameFile(mgr, copy, kLib, "/r/a.txt", newName), -1);
        QCOMPARE(readAll(copy), QByteArray("a"));
        QVERIFY(onServer(kLib, "/r/a.txt"));
        // Each bad name is refused before any request, and the folder still holds only a.txt.
        QCOMPARE(fx->server->requests().size(), before);
        QCOMPARE(QDir(QFileInfo(copy).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.txt"});
    }

    // A folder of 1,000 folders, then the folder zz (no local copy: only the
    // server tells it is a folder) and the file z.txt: its listing shows the
    // thousand and says the server holds more. A delete
    // or rename of an item it leaves out asks the server (the file's
    // detail, then the folder's) and acts there where the server names it;
    // an item that both say is not found is local only. Any other answer,
    // or none in time, refuses the change, and nothing moves.
    void changeOfAnItemPastACutListing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("name"); // in /cut; mine.txt is the cache's alone
        QTest::addColumn<bool>("withCopy"); // the item has a local copy
        QTest::addColumn<QString>("detail"); // the file detail's answer: "" as the server has it
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("after"); // the name the item then has; "" none
        QTest::newRow("delete a server file") << "delete" << "z.txt" << true << "" << 0 << "";
        QTest::newRow("delete a server folder") << "delete" << "zz" << false << "" << 0 << "";
        QTest::newRow("delete a local item") << "delete" << "mine.txt" << true << "" << 0 << "";
        QTest::newRow("rename a server file") << "rename" << "z.txt" << true << "" << 0 << "y";
        QTest::newRow("rename a server folder") << "rename" << "zz" << false << "" << 0 << "y";
        QTest::newRow("rename a local item") << "rename" << "mine.txt" << true << "" << 0 << "y";
        QTest::newRow("detail fails") << "delete" << "z.txt" << true << "500" << -1 << "z.txt";
        QTest::newRow("detail garbled") << "delete" << "z.txt" << true << "garbled" << -1 << "z.txt";
        QTest::newRow("detail of another name") << "rename" << "z.txt" << true << "other" << -1 << "z.txt";
        QTest::newRow("detail late") << "rename" << "z.txt" << true << "held" << -1 << "z.txt";
    }

    void changeOfAnItemPastACutListing()
    {
        QFETCH(QString, change);
        QFETCH(QString, name);
        QFETCH(bool, withCopy);
        QFETCH(QString, detail);
        QFETCH(int, result);
        QFETCH(QString, after);
        FakeModel &model = fx->server->model();
        for (int i = 0; i < 1000; ++i)
            model.makeFolder(kLib, QStringLiteral("/cut/d%1").arg(i, 4, 10, QLatin1Char('0')));
        model.makeFolder(kLib, "/cut/zz");
        model.writeFile(kLib, "/cut/z.txt", "z");
        const QString path = "/cut/" + name;
        const QString copy = local(kLib, path);
        if (withCopy)
            DriveFixture::writeLocal(copy, "local");
        int code = -1;
        QCOMPARE(int(folderwait::getAllRepoFiles(mgr, kLib, "/cut", true, false, &code).size()),
                 withCopy ? 1001 : 1000);
        const QString detailPath = "/api2/repos/" + kLib + "/file/detail/";
        if (detail == "500")
            fx->server->addFault(FaultRule::answer(detailPath, 500, "{}"));
        else if (detail == "garbled")
            fx->server->addFault(FaultRule::answer(detailPath, 200, "{\"data\": "));
        else if (detail == "other")
            fx->server->addFault(FaultRule::answer(
                detailPath, 200, R"({"data": {"name": "f.txt", "size": 1, "latest_modify": "2020-01-01 00:00:00"}})"));
        else if (detail == "held")
            fx->server->addFault(FaultRule::hold(detailPath));
        // The request's own guard must not be what ends a late look-up.
        ReplyTimeout::setTimeScale(detail == "held" ? 100.0 : 1.0);
        // Puts the scale back even if a check fails, since it applies to every later request.
        const auto guardBack = qScopeGuard([] { ReplyTimeout::setTimeScale(1.0); });
        FolderMgr::Timings timings = fx->timings();
        // The change waits 500 ms, so a held look-up is ended by this wait and not by the
        // stretched request guard.
        timings.changeWaitMs = 500; // the look-up waits no longer than a change
        mgr->setTimings(timings);
        // Only the requests the change itself makes are counted from here on.
        fx->server->clearRequests();

        QCOMPARE(change == "delete" ? folderwait::removeFile(mgr, copy, kLib, path)
                                    : folderwait::renameFile(mgr, copy, kLib, path, "y"),
                 result);
        // Lets the held look-up finish, so nothing is left pending on the server.
        fx->server->releaseHeld();
        const bool serverItem = name != "mine.txt";
        int changes = 0;
        for (const RecordedRequest &request : fx->server->requests())
            changes += request.method == "POST" ? 1 : 0;
        // A POST is sent only when the change succeeds on an item the server holds.
        QCOMPARE(changes, result == 0 && serverItem ? 1 : 0);
        for (const QString &each : {name, QString("y")}) {
            const bool there = each == after;
            // The item exists under after and nowhere else: on the server only for a server item,
            // in the cache only where it had a copy.
            QCOMPARE(onServer(kLib, "/cut/" + each), there && serverItem);
            QCOMPARE(QFileInfo::exists(local(kLib, "/cut/" + each)), there && withCopy);
        }
        // A rename asks for its new name too, which the listing leaves open.
        QCOMPARE(requestsTo(kLib, "file/detail/"), change == "rename" && result == 0 ? 2 : 1);
    }

    // In a folder whose listing is cut short, a rename's new name is asked
    // of the server: where the server holds it past the entries shown, the
    // rename takes the next name the server does not hold; where the server
    // cannot say, the rename is refused and nothing moves.
    void renameToANamePastACutListing_data()
    {
        QTest::addColumn<QString>("item"); // in /cut; mine.txt is the cache's alone
        QTest::addColumn<QString>("detail"); // the file detail's answer: "" as the server has it
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("after"); // the name the item then has
        QTest::newRow("a local item onto a server file") << "mine.txt" << "" << 0 << "z(2).txt";
        QTest::newRow("a server file onto a server file") << "d0000.txt" << "" << 0 << "z(2).txt";
        QTest::newRow("the server cannot say") << "mine.txt" << "500" << -1 << "mine.txt";
    }

    void renameToANamePastACutListing()
    {
        QFETCH(QString, item);
        QFETCH(QString, detail);
        QFETCH(int, result);
        QFETCH(QString, after);
        FakeModel &model = fx->server->model();
        for (int i = 0; i < 1000; ++i)
            model.writeFile(kLib, QStringLiteral("/cut/d%1.txt").arg(i, 4, 10, QLatin1Char('0')), "d");
        model.writeFile(kLib, "/cut/z.txt", "server z");
        model.writeFile(kLib, "/cut/z(1).txt", "server z1");
        const QString copy = local(kLib, "/cut/" + item);
        DriveFixture::writeLocal(copy, "mine");
        int code = -1;
        folderwait::getAllRepoFiles(mgr, kLib, "/cut", true, false, &code);
        if (detail == "500")
            fx->server->addFault(FaultRule::answer("/api2/repos/" + kLib + "/file/detail/", 500, "{}"));

        // z.txt and z(1).txt are held by the server past the listing, so the rename gives
        // z(2).txt; a failing look-up refuses it with -1 instead.
        QCOMPARE(folderwait::renameFile(mgr, copy, kLib, "/cut/" + item, "z.txt"), result);
        QCOMPARE(readAll(local(kLib, "/cut/" + after)), QByteArray("mine"));
        QCOMPARE(readAll(local(kLib, "/cut/z.txt")), QByteArray("<missing>"));
        // The server's own z.txt and z(1).txt are untouched whichever way the rename goes.
        QCOMPARE(model.fileContent(kLib, "/cut/z.txt").value_or("<none>"), QByteArray("server z"));
        QCOMPARE(model.fileContent(kLib, "/cut/z(1).txt").value_or("<none>"), QByteArray("server z1"));
        if (item != "mine.txt")
            QCOMPARE(model.exists(kLib, "/cut/" + after), true);
    }

    // The account changes while a delete or rename waits for the folder's
    // listing: nothing happens to the item, and nothing is sent with the
    // account that took over.
    void changeFailsWhenTheAccountChangesDuringItsWait_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("takeOver");
        for (const char *change : {"delete", "rename"}) {
            QTest::addRow("%s, logged out", change) << change << "logged out";
            QTest::addRow("%s, another account", change) << change << "another account";
            // Three takeovers for each change: logged out, a different account, and the same
            // account again.
            QTest::addRow("%s, same account again", change) << change << "same account";
        }
    }

    void changeFailsWhenTheAccountChangesDuringItsWait()
    {
        QFETCH(QString, change);
        QFETCH(QString, takeOver);
        const QString otherToken = "1f2e3d4c5b6a79887796a5b4c3d2e1f001234568";
        // Lets the fake server accept requests made with the second account.
        fx->server->addToken(otherToken);
        Account next;
        if (takeOver == "another account")
            next = Account(fx->server->url(), otherToken, 8, "bob", "Bob", "rw", 0);
        else if (takeOver == "same account")
            next = fx->account;
        // Made while the first account's cache folder is the current one.
        const QString copy = local(kLib, "/r/a.txt");
        const QString renamedCopy = local(kLib, "/r/c.txt");
        DriveFixture::writeLocal(copy, "a");
        apitest::LogCapture log;
        const QString listing = "/api2/repos/" + kLib + "/dir/";
        fx->server->addFault(FaultRule::hold(listing));
        // The account changes once the server has the listing request; it
        // answers that one only after, and what the next account asks at once.
        QTimer switcher;
        // Polled every 10 ms on the manager's thread; it acts only once the listing request has
        // reached the server.
        connect(&switcher, &QTimer::timeout, mgr, [&] {
            if (requestsTo(kLib, "dir/") == 0)
                return;
            switcher.stop();
            // Drops the hold so the next account's requests are answered at once; the listing
            // already held stays held until releaseHeld.
            fx->server->clearFaults();
            mgr->setAccount(next);
        });
        switcher.start(10);
        QSignalSpy deleted(mgr, &FolderMgr::signal_delete_done);
        QSignalSpy renamed(mgr, &FolderMgr::signal_rename_done);
        const int result = change == "delete" ? folderwait::removeFile(mgr, copy, kLib, "/r/a.txt")
                                              : folderwait::renameFile(mgr, copy, kLib, "/r/a.txt", "c.txt");
        QCOMPARE(result, -1);
        // The late listing comes and goes, after any the next account asked for.
        fx->server->releaseHeld();
        // Waits until every listing request the server recorded has had its answer logged, so the
        // late one has been handled before the checks.
        QVERIFY(apitest::LogCapture::waitForAnswers(QUrl(fx->server->url().toString() + listing),
                                                    requestsTo(kLib, "dir/")));
        QCOMPARE(readAll(copy), QByteArray("a"));
        QVERIFY(!QFileInfo::exists(renamedCopy));
        QVERIFY(onServer(kLib, "/r/a.txt"));
        // Neither a delete nor a rename was sent, with either account.
        QCOMPARE(requestsTo(kLib, "fileops/delete/") + requestsTo(kLib, "file/"), 0);
        QCOMPARE(deleted.size() + renamed.size(), 0);
    }

    void copyAndMove_data()
    {
        QTest::addColumn<int>("copy");
        QTest::newRow("copy") << 1;
        QTest::newRow("move") << 0;
    }

    void copyAndMove()
    {
        QFETCH(int, copy);
        // Names are joined with colons; a return of 1 means the server did it.
        QCOMPARE(folderwait::copyOrMoveFiles(mgr, kLib, "/r", "a.txt:b.txt", kOther, "/in", copy), 1);
        QVERIFY(onServer(kOther, "/in/a.txt"));
        QVERIFY(onServer(kOther, "/in/b.txt"));
        // A copy leaves the source in place and a move takes it away.
        QCOMPARE(onServer(kLib, "/r/a.txt"), copy != 0);
        const QString endpoint = copy ? "fileops/copy/" : "fileops/move/";
        const RecordedRequest request = fx->server->requestsTo("/api2/repos/" + kLib + "/" + endpoint).first();
        QCOMPARE(request.formValue("file_names"), QString("a.txt:b.txt"));
        QCOMPARE(request.formValue("dst_repo"), kOther);
        // Each request carries the colon-joined names, the target library and sync=1.
        QCOMPARE(request.formValue("sync"), QString("1"));
    }

    void copyFailureText_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // An empty JSON object carries no error_msg, so the generic ending is used.
        QTest::newRow("copy") << true << QByteArray("{}") << "Copy file failed! Please try again later!";
        QTest::newRow("copy over quota") << true << QByteArray("{\"error_msg\":\"Quota over\"}")
                                         << "Copy file failed! Quota over!";
        QTest::newRow("move") << false << QByteArray() << "Move file failed! Please try again later!";
        // For a move, a plain text body is used as the reason, and an empty body falls back to the
        // generic ending.
        QTest::newRow("move over quota") << false << QByteArray("Quota over") << "Move file failed! Quota over!";
    }

    void copyFailureText()
    {
        QFETCH(bool, copy);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QCOMPARE(FolderMgr::copyFailureText(copy, body), text);
    }

    // The failure comes back at once and the box explains it afterwards.
    void failedCopyShowsTheBox()
    {
        // Any non-2xx status will do; the body carries the reason the box is expected to show.
        fx->server->addFault(FaultRule::answer("/api2/repos/" + kLib + "/fileops/copy/", 443,
                                               "{\"error_msg\":\"Quota over\"}"));
        // The box runs its own loop: look at it and close it from a timer.
        QString title;
        QString text;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            auto *box = qobject_cast<MsgBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            const QLabel *label = box->findChild<QLabel *>("textLabel");
            text = label ? label->text() : "<no label>";
            // Rejecting the box ends its loop so the test can go on.
            box->reject();
        });
        watcher.start(10);
        // The call returns 0 before the box has been seen; the box is checked afterwards.
        QCOMPARE(folderwait::copyOrMoveFiles(mgr, kLib, "/r", "a.txt", kOther, "/in", 1), 0);
        TRY_VERIFY(!text.isEmpty());
        QCOMPARE(title, QString("Tovrin Drive"));
        QVERIFY2(text.contains("Copy file failed! Quota over!"), qPrintable(text));
        QVERIFY(!onServer(kOther, "/in/a.txt"));
    }

    void copyRefusesBadInput_data()
    {
        QTest::addColumn<QString>("srcId");
        QTest::addColumn<QString>("srcDir");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("dstId");
        QTest::addColumn<QString>("dstDir");
        QTest::newRow("name climbing") << kLib << "/r" << "a.txt:.." << kOther << "/in";
        QTest::newRow("name with separator") << kLib << "/r" << "x/../../a.txt" << kOther << "/in";
        // A trailing colon leaves an empty name, which is refused too.
        QTest::newRow("empty name") << kLib << "/r" << "a.txt:" << kOther << "/in";
        QTest::newRow("source id") << "../" + kLib << "/r" << "a.txt" << kOther << "/in";
        QTest::newRow("target id") << kLib << "/r" << "a.txt" << kOther + "/x?y" << "/in";
        QTest::newRow("target folder") << kLib << "/r" << "a.txt" << kOther << "/in/../..";
    }

    void copyRefusesBadInput()
    {
        QFETCH(QString, srcId);
        QFETCH(QString, srcDir);
        QFETCH(QString, names);
        QFETCH(QString, dstId);
        QFETCH(QString, dstDir);
        const int before = fx->server->requests().size();
        // Each bad input is refused with 0 and no request sent.
        QCOMPARE(folderwait::copyOrMoveFiles(mgr, srcId, srcDir, names, dstId, dstDir, 1), 0);
        QCOMPARE(fx->server->requests().size(), before);
    }

    void patchCachedListings()
    {
        qint32 code = -1;
        // Fills the cache with the listing of /r; later reads must come from it.
        folderwait::getFiles(mgr, kLib, "/r", code);
        const int listed = requestsTo(kLib, "dir/");
        QVERIFY(mgr->renameCachedEntry(kLib, "/r", "a.txt", "uno.txt"));
        QVERIFY(mgr->removeCachedEntry(kLib, "/r", "b.txt"));
        // Removing the same entry a second time fails, since it is already gone.
        QVERIFY(!mgr->removeCachedEntry(kLib, "/r", "b.txt"));
        // Entry names match in exact case, so A.TXT does not find a.txt.
        QVERIFY(!mgr->renameCachedEntry(kLib, "/r", "A.TXT", "x"));
        // A folder never listed has no cached listing to patch.
        QVERIFY(!mgr->removeCachedEntry(kLib, "/never-listed", "a.txt"));
        QStringList names;
        for (const ListFilesInfo &entry : folderwait::getFiles(mgr, kLib, "/r", code))
            names << entry.name;
        names.sort();
        QCOMPARE(names, (QStringList{"Photos", "album", "uno.txt"}));
        // The patched listing is read without another dir/ request.
        QCOMPARE(requestsTo(kLib, "dir/"), listed);
    }
};

TOVRIN_TEST_MAIN(TestFolderChanges)
#include "tst_folderchanges.moc"
