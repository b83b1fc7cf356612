// The transfer manager: its add operations, the scheduler ticked by hand, the
// done reports, the partial files nobody owns and the local copies it starts.

#include "common/apitestsupport.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "common/transferfixture.h"
#include "common/waits.h"
#include "file/winfileoperation.h"
#include "platform/filetimes.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

using namespace transferfixture;

namespace {

const qint64 T = 1600000000;

FileMgr *mgr()
{
    return FileMgr::instance();
}

int add(const QString &path, int level)
{
    return mgr()->addDownloadTask(kLib, path, TransferFixture::localPath(path), level);
}

int levelOf(const QString &path)
{
    DownLoadTask copy;
    return mgr()->getDownloadTask(kLib, path, copy) ? copy.m_task_level : -1;
}

void tick(int times = 1)
{
    for (int i = 0; i < times; ++i) {
        mgr()->scheduleDownloads();
        mgr()->scheduleUploads();
    }
}

// Sees the deletion of every operation object of the GUI thread.
class DeletionWatch : public QObject
{
public:
    QList<QPointer<WinFileOperation>> deleted;
    QList<bool> finishedWhenDeleted;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *operation = qobject_cast<WinFileOperation *>(watched);
        if (operation && event->type() == QEvent::DeferredDelete) {
            deleted << operation;
            finishedWhenDeleted << operation->isFinished();
        }
        return false;
    }
};

} // namespace

class TestFileMgr : public QObject
{
    Q_OBJECT
    std::unique_ptr<TransferFixture> fx;

    // Started tasks stay in their first step: the server answers no detail
    // while the test runs, whatever it lets go.
    void holdDetails()
    {
        fx->server->addFault(FaultRule::silence("/api2/repos/" + kLib + "/file/detail/"));
    }

    // A download of a new server file that stays running, its body held
    // halfway: its partial file, once it holds data; empty when none came.
    QString startSlowDownload(const QString &path)
    {
        fx->server->model().writeFile(kLib, path, patterned(300000), T);
        fx->server->addFault(FaultRule::holdBody("/transfer/down/", 70000, FaultRule::Match::Prefix));
        add(path, LEVEL_NORMAL);
        DownLoadTask copy;
        const bool running = TransferFixture::tickUntil(
            [&] { return mgr()->getDownloadTask(kLib, path, copy) && QFileInfo::exists(copy.m_partial_path); });
        return running ? copy.m_partial_path : QString();
    }

    QStringList states(const QStringList &paths) const
    {
        QStringList result;
        for (const QString &path : paths)
            result << QString::number(TransferFixture::downloadState(path));
        return result;
    }

private slots:
    void init() { fx = std::make_unique<TransferFixture>(); }
    void cleanup() { fx.reset(); }

    void levelsOnlyRise()
    {
        apitest::LogCapture log;
        QCOMPARE(add("/a.txt", LEVEL_URGENT), int(TASK_NONE));
        QCOMPARE(levelOf("/a.txt"), int(LEVEL_NORMAL)); // a new task starts normal
        QCOMPARE(TransferFixture::downloadState("/a.txt"), int(DOWNLOAD_WAITING));
        QCOMPARE(add("/a.txt", LEVEL_URGENT), int(DOWNLOAD_WAITING));
        QCOMPARE(levelOf("/a.txt"), int(LEVEL_URGENT));
        QCOMPARE(apitest::LogCapture::linesWith("m_task_level change[0->99]").size(), 1);
        QCOMPARE(add("/a.txt", LEVEL_NORMAL), int(DOWNLOAD_WAITING));
        QCOMPARE(levelOf("/a.txt"), int(LEVEL_URGENT));
        QCOMPARE(apitest::LogCapture::linesWith("m_task_level change").size(), 1);
        // One task per file and direction.
        QCOMPARE(mgr()->addUploadTask(kLib, "/a.txt", TransferFixture::localPath("/a.txt"), LEVEL_NORMAL),
                 int(TASK_NONE));
        QCOMPARE(TransferFixture::uploadState("/a.txt"), int(UPLOAD_WAITING));
    }

    void failedTaskWaitsAgainWhenAskedFor()
    {
        QVERIFY(fx->download("/missing.txt"));
        QCOMPARE(TransferFixture::downloadState("/missing.txt"), int(DOWNLOAD_FAILED));
        const int messages = fx->messages.size();
        QCOMPARE(add("/missing.txt", LEVEL_NORMAL), int(DOWNLOAD_FAILED));
        QCOMPARE(TransferFixture::downloadState("/missing.txt"), int(DOWNLOAD_WAITING));
        QCOMPARE(fx->messages.size(), messages); // waiting again is not announced
        // The scheduler alone never restarts a failed task.
        QVERIFY(fx->download("/missing.txt"));
        QCOMPARE(TransferFixture::downloadState("/missing.txt"), int(DOWNLOAD_FAILED));
        tick(5);
        QCOMPARE(TransferFixture::downloadState("/missing.txt"), int(DOWNLOAD_FAILED));
    }

    void oneStartPerTickAndAtMostThree()
    {
        holdDetails();
        const QStringList paths{"/1", "/2", "/3", "/4"};
        for (const QString &path : paths)
            add(path, LEVEL_NORMAL);
        tick();
        QCOMPARE(states(paths), (QStringList{"2", "1", "1", "1"}));
        tick(2);
        QCOMPARE(states(paths), (QStringList{"2", "2", "2", "1"}));
        tick(3);
        QCOMPARE(states(paths), (QStringList{"2", "2", "2", "1"}));
        // A running task asked for again keeps running; only its level may rise.
        QCOMPARE(add("/1", LEVEL_HIGH), int(DOWNLOADING));
        QCOMPARE(TransferFixture::downloadState("/1"), int(DOWNLOADING));
        QCOMPARE(levelOf("/1"), int(LEVEL_HIGH));
    }

    void waitingTasksStartByLevel()
    {
        holdDetails();
        for (const QString &path : QStringList{"/n", "/r", "/h", "/u"})
            add(path, LEVEL_NORMAL);
        add("/r", LEVEL_RAISED);
        add("/h", LEVEL_HIGH);
        add("/u", LEVEL_URGENT);
        tick(3);
        QCOMPARE(fx->messageTexts(), (QStringList{"u download started.", "h download started.", "r download started."}));
        QCOMPARE(TransferFixture::downloadState("/n"), int(DOWNLOAD_WAITING));
    }

    void urgentTaskTakesTheLowestRunningSlot()
    {
        holdDetails();
        for (const QString &path : QStringList{"/a", "/b", "/c"})
            add(path, LEVEL_NORMAL);
        add("/c", LEVEL_HIGH);
        tick(3);
        QCOMPARE(states({"/a", "/b", "/c"}), (QStringList{"2", "2", "2"}));
        add("/d", LEVEL_URGENT);
        add("/d", LEVEL_URGENT);
        fx->messages.clear();
        tick();
        // The first of the two lowest in key order gives way, in the same tick.
        QCOMPARE(states({"/a", "/b", "/c", "/d"}), (QStringList{"3", "2", "2", "2"}));
        QCOMPARE(fx->messageTexts(), (QStringList{"a download paused.", "d download started."}));
        tick(3);
        QCOMPARE(TransferFixture::downloadState("/a"), int(DOWNLOAD_PAUSED));

        // Urgent tasks all running: another urgent one waits.
        add("/b", LEVEL_URGENT);
        add("/c", LEVEL_URGENT);
        add("/e", LEVEL_URGENT);
        add("/e", LEVEL_URGENT);
        tick(2);
        QCOMPARE(states({"/b", "/c", "/d", "/e"}), (QStringList{"2", "2", "2", "1"}));
    }

    // A paused task's ranged request goes on, and its end makes the task done.
    void pausedTaskWhoseDataArrivesIsDone()
    {
        const QStringList paths{"/p1", "/p2", "/p3"};
        for (const QString &path : paths)
            fx->server->model().writeFile(kLib, path, patterned(200000), T);
        // The bodies stop halfway until the urgent task has taken its place.
        fx->server->addFault(FaultRule::holdBody("/transfer/down/", 100000, FaultRule::Match::Prefix));
        for (const QString &path : paths)
            add(path, LEVEL_NORMAL);
        // Each has its first bytes on disk: the server keeps the rest back.
        QVERIFY(TransferFixture::tickUntil([&] {
            for (const QString &path : paths) {
                DownLoadTask copy;
                if (!mgr()->getDownloadTask(kLib, path, copy) || QFileInfo(copy.m_partial_path).size() == 0)
                    return false;
            }
            return true;
        }));
        holdDetails();
        add("/u", LEVEL_URGENT);
        add("/u", LEVEL_URGENT);
        QSignalSpy done(mgr(), &FileMgr::signal_download_done);
        QVERIFY(TransferFixture::tickUntil([&] { return fx->messageTexts().contains("p1 download paused."); }));
        fx->server->releaseHeld();
        QVERIFY(TransferFixture::tickUntil([&] { return done.size() == 3; }));
        QCOMPARE(TransferFixture::readLocal(TransferFixture::localPath("/p1")), patterned(200000));
        QVERIFY(fx->messageTexts().contains("p1 download paused."));
        QVERIFY(fx->messageTexts().contains("p1 download successful."));
        QCOMPARE(TransferFixture::downloadState("/u"), int(DOWNLOADING));
    }

    // The done report waits until the file can be stamped with the server's time.
    void doneIsReportedOnceTheFileIsStamped()
    {
        QFile program(QStandardPaths::findExecutable("sleep"));
        QVERIFY(program.open(QIODevice::ReadOnly));
        const QByteArray content = program.readAll();
        fx->server->model().writeFile(kLib, "/held", content, T);
        QSignalSpy done(mgr(), &FileMgr::signal_download_done);
        add("/held", LEVEL_NORMAL);
        tick(); // started; the data arrives without further ticks
        TRY_COMPARE(TransferFixture::downloadState("/held"), int(DOWNLOAD_DONE));
        // A program runs from the copy, so that it cannot be opened for writing.
        const QString local = TransferFixture::localPath("/held");
        QVERIFY(QFile::setPermissions(local, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess running;
        running.start(local, {"30"});
        if (!running.waitForStarted())
            SKIP_UNLESS_CI("the temporary folder does not run programs");
        tick(3);
        QCOMPARE(TransferFixture::downloadState("/held"), int(DOWNLOAD_DONE));
        QVERIFY(done.isEmpty());
        running.kill();
        running.waitForFinished();
        tick();
        QCOMPARE(done.size(), 1);
        QCOMPARE(TransferFixture::downloadState("/held"), int(TASK_NONE));
        QCOMPARE(fileCreationTime(local), T);
    }

    // Whatever a task's tray message or a done report calls at once (here a
    // look at the tasks and a new one) runs after the scheduler let go of
    // its lock: nothing waits on it.
    void startsAndReportsOutsideTheLock()
    {
        fx->server->model().writeFile(kLib, "/f.txt", "f", T);
        QStringList seen;
        TranTask::setMessageSink([&seen](const QString &, const QString &text, int, int) {
            seen << QString("%1 while %2").arg(text).arg(TransferFixture::downloadState("/f.txt"));
        });
        const auto connection = connect(mgr(), &FileMgr::signal_download_done, this,
                                        [&seen](QString, QString path) {
                                            seen << QString("done %1, then %2").arg(path).arg(add("/g.txt", LEVEL_NORMAL));
                                        },
                                        Qt::DirectConnection);
        QVERIFY(fx->download("/f.txt"));
        disconnect(connection);
        QCOMPARE(seen, (QStringList{"f.txt download started. while 2", "f.txt download successful. while 5",
                                    "done /f.txt, then 0"}));
        QCOMPARE(TransferFixture::downloadState("/g.txt"), int(DOWNLOAD_WAITING));
    }

    void noTaskForUnsafePaths_data()
    {
        QTest::addColumn<QString>("repoId");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("local");
        const QString good = TransferFixture::localPath("/ok.txt");
        QTest::newRow("library id with a slash") << "../x" << "/ok.txt" << good;
        QTest::newRow("climbing path") << kLib << "/../../ok.txt" << good;
        QTest::newRow("library root") << kLib << "/" << good;
        QTest::newRow("relative path") << kLib << "ok.txt" << good;
        QTest::newRow("local copy elsewhere") << kLib << "/ok.txt" << "/tmp/ok.txt";
        QTest::newRow("local copy of another file") << kLib << "/ok.txt" << TransferFixture::localPath("/other.txt");
        // 256 bytes of UTF-8: no local copy of such a name can be made.
        const QString tooLong = "/" + QString(85, QChar(0x4E2D)) + "x";
        QTest::newRow("name too long here") << kLib << tooLong << TransferFixture::localPath(tooLong);
        QTest::newRow("folder name too long here") << kLib << tooLong + "/ok.txt"
                                                   << TransferFixture::localPath(tooLong + "/ok.txt");
    }

    void noTaskForUnsafePaths()
    {
        QFETCH(QString, repoId);
        QFETCH(QString, path);
        QFETCH(QString, local);
        QCOMPARE(mgr()->addDownloadTask(repoId, path, local, LEVEL_URGENT), int(TASK_NONE));
        QCOMPARE(mgr()->addUploadTask(repoId, path, local, LEVEL_NORMAL), int(TASK_NONE));
        DownLoadTask copy;
        QVERIFY(!mgr()->getDownloadTask(repoId, path, copy));
        QVERIFY(!mgr()->getUploadTask(repoId, path, copy));
    }

    void partialFilesNobodyOwnsAreRemoved()
    {
        const QString tmp = SettingMg::instance()->tmpDataDir();
        const QString partial = startSlowDownload("/owned.bin");
        QVERIFY(!partial.isEmpty());
        TransferFixture::writeLocal(tmp + "/left.txt.a1B2c3D4.partial", "left by a crash");
        TransferFixture::writeLocal(tmp + "/notes.txt", "not a partial file");
        QCOMPARE(mgr()->removeOrphanPartialFiles(), 1);
        QVERIFY(!QFileInfo::exists(tmp + "/left.txt.a1B2c3D4.partial"));
        QVERIFY(QFileInfo::exists(tmp + "/notes.txt"));
        QVERIFY(QFileInfo::exists(partial));
    }

    // Whatever the script, the partial file of the longest name can be made;
    // the name keeps its end, in whole characters.
    void partialNamesFitTheFileSystem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept"); // the end of the name that the partial name keeps
        const QString han(80, QChar(0x4E2D)); // 240 bytes of UTF-8
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, two UTF-16 units
        QTest::newRow("short") << "a.txt" << "a.txt";
        QTest::newRow("ASCII, 255 bytes") << QString(251, 'n') + ".txt" << QString(179, 'n') + ".txt";
        QTest::newRow("80 Chinese characters") << han << QString(79, QChar(0x4E2D));
        QTest::newRow("85 Chinese characters, 255 bytes") << han + QString(5, QChar(0x4E2D)) + ".txt"
                                                          << QString(78, QChar(0x4E2D)) + ".txt";
        QTest::newRow("63 emoji") << emoji.repeated(63) << emoji.repeated(59);
    }

    void partialNamesFitTheFileSystem()
    {
        QFETCH(QString, name);
        QFETCH(QString, kept);
        const QString path = mgr()->partialFilePath(name);
        QCOMPARE(QFileInfo(path).path(), SettingMg::instance()->tmpDataDir());
        const QString partial = QFileInfo(path).fileName();
        QVERIFY(QRegularExpression("^" + QRegularExpression::escape(kept) + R"(\.[A-Za-z0-9]{8}\.partial$)")
                    .match(partial)
                    .hasMatch());
        QVERIFY(partial.toUtf8().size() <= 255);
        QVERIFY(partial.size() <= 200);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        QVERIFY(file.remove());
        QVERIFY(mgr()->partialFilePath(name) != mgr()->partialFilePath(name));
    }

    // The operation that copyLocalFiles makes is released once its thread is
    // over: it is seen when its deletion comes, nowhere else.
    void localCopiesAreMadeAndTheirOperationsReleased()
    {
        QTemporaryDir outside;
        const QString source = outside.filePath("dropped.txt");
        TransferFixture::writeLocal(source, "dropped");
        const QString destination = TransferFixture::localPath("/in");
        DeletionWatch watch;
        qApp->installEventFilter(&watch);
        QCOMPARE(mgr()->copyLocalFiles("drive/in", {source}, destination, 1), 0);
        TRY_VERIFY(QFileInfo::exists(destination + "/dropped.txt"));
        QVERIFY(QFileInfo::exists(source));
        TRY_COMPARE(watch.deleted.size(), 1);
        qApp->removeEventFilter(&watch);
        QCOMPARE(watch.finishedWhenDeleted, QList<bool>{true});
        QVERIFY(watch.deleted.first().isNull());
    }

    // An upload asked for again while its task is done but not yet stamped
    // goes again when the file changed meanwhile; the changed file is never
    // stamped as synchronised.
    void uploadAskedForWhileDoneGoesAgainAfterAChange()
    {
        const QString local = TransferFixture::localPath("/again.txt");
        TransferFixture::writeLocal(local, "first version");
        QSignalSpy done(mgr(), &FileMgr::signal_upload_done);
        QCOMPARE(mgr()->addUploadTask(kLib, "/again.txt", local, LEVEL_NORMAL), int(TASK_NONE));
        tick(); // started; without further ticks it stays done, unstamped
        TRY_COMPARE(TransferFixture::uploadState("/again.txt"), int(UPLOAD_DONE));
        QCOMPARE(fx->server->model().fileContent(kLib, "/again.txt").value_or(""), QByteArray("first version"));

        TransferFixture::writeLocal(local, "second version");
        QVERIFY(setFileTimes(local, T, T, T + 7)); // saved at a time of its own
        QCOMPARE(mgr()->addUploadTask(kLib, "/again.txt", local, LEVEL_NORMAL), int(UPLOAD_DONE));
        tick();
        QCOMPARE(done.size(), 1);
        QCOMPARE(TransferFixture::uploadState("/again.txt"), int(UPLOAD_WAITING));
        // Not stamped with the first version's time: it shows as changed.
        QCOMPARE(QFileInfo(local).lastModified().toSecsSinceEpoch(), T + 7);
        QVERIFY(fileCreationTime(local) != T + 7);
        QVERIFY(TransferFixture::tickUntil([] { return TransferFixture::uploadState("/again.txt") == TASK_NONE; }));
        QCOMPARE(done.size(), 2);
        QCOMPARE(fx->server->model().fileContent(kLib, "/again.txt").value_or(""), QByteArray("second version"));

        // Asked again without a change, it does not go twice.
        QCOMPARE(mgr()->addUploadTask(kLib, "/again.txt", local, LEVEL_NORMAL), int(TASK_NONE));
        tick();
        TRY_COMPARE(TransferFixture::uploadState("/again.txt"), int(UPLOAD_DONE));
        QCOMPARE(mgr()->addUploadTask(kLib, "/again.txt", local, LEVEL_NORMAL), int(UPLOAD_DONE));
        tick();
        QCOMPARE(TransferFixture::uploadState("/again.txt"), int(TASK_NONE));
    }

    // A download's partial file and an upload of the item, and the tasks
    // below a folder, go with the item; a sibling whose name begins alike stays.
    void droppedTasksStopAndLeaveNoPartialFile()
    {
        const QString partial = startSlowDownload("/g/a.bin");
        QVERIFY(!partial.isEmpty());
        holdDetails();
        add("/g/sub/b.bin", LEVEL_NORMAL);
        add("/g2/c.bin", LEVEL_NORMAL);
        TransferFixture::writeLocal(TransferFixture::localPath("/g/up.txt"), "up");
        mgr()->addUploadTask(kLib, "/g/up.txt", TransferFixture::localPath("/g/up.txt"), LEVEL_NORMAL);
        tick(2);
        const int messages = fx->messages.size();

        mgr()->dropTasks(kLib, "/g");
        QCOMPARE(states({"/g/a.bin", "/g/sub/b.bin", "/g2/c.bin"}), (QStringList{"0", "0", "2"}));
        QCOMPARE(TransferFixture::uploadState("/g/up.txt"), int(TASK_NONE));
        QVERIFY(!QFileInfo::exists(partial));
        QCOMPARE(fx->messages.size(), messages); // dropped without a word
        QSignalSpy done(mgr(), &FileMgr::signal_download_done);
        tick(3);
        QVERIFY(done.isEmpty());
        QVERIFY(!QFileInfo::exists(TransferFixture::localPath("/g/a.bin")));
    }

    // While an item is held (removed or renamed, waiting for the server), it
    // and everything below it get no task, however often asked; a sibling
    // whose name begins alike does, and the item does once every hold is gone.
    void heldItemsGetNoTask()
    {
        add("/h/a.bin", LEVEL_NORMAL);
        {
            const FileMgr::Hold outer(kLib, "/h");
            QCOMPARE(TransferFixture::downloadState("/h/a.bin"), int(TASK_NONE));
            {
                const FileMgr::Hold inner(kLib, "/h");
                QCOMPARE(add("/h/a.bin", LEVEL_URGENT), int(TASK_NONE));
            }
            QCOMPARE(add("/h/sub/b.bin", LEVEL_URGENT), int(TASK_NONE));
            QCOMPARE(mgr()->addUploadTask(kLib, "/h", TransferFixture::localPath("/h"), LEVEL_NORMAL),
                     int(TASK_NONE));
            add("/h2/c.bin", LEVEL_NORMAL);
            QCOMPARE(states({"/h/a.bin", "/h/sub/b.bin", "/h2/c.bin"}), (QStringList{"0", "0", "1"}));
            QCOMPARE(TransferFixture::uploadState("/h"), int(TASK_NONE));
        }
        add("/h/a.bin", LEVEL_NORMAL);
        QCOMPARE(TransferFixture::downloadState("/h/a.bin"), int(DOWNLOAD_WAITING));
    }

    // A hold covers its item and everything below it, "x/" as "x", and
    // nothing that only begins alike or differs in case. (No transfer's
    // path holds a backslash.)
    void holdCoversItsItemAndBelow_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("covered");
        QTest::newRow("the item") << "/x/a" << "/x/a" << true;
        QTest::newRow("below it") << "/x/a" << "/x/a/b/c.txt" << true;
        QTest::newRow("held with a slash") << "/x/a/" << "/x/a/b" << true;
        QTest::newRow("a name beginning alike") << "/x/a" << "/x/ab" << false;
        QTest::newRow("a name sorted before /") << "/x/a" << "/x/a b/c" << false;
        QTest::newRow("the folder above") << "/x/a" << "/x" << false;
        QTest::newRow("another case") << "/x/a" << "/x/A/b" << false;
        QTest::newRow("named with |&:%") << "/x/a|&:%" << "/x/a|&:%/b" << true;
        QTest::newRow("that name cut short") << "/x/a|&:%" << "/x/a|&:" << false;
    }

    void holdCoversItsItemAndBelow()
    {
        QFETCH(QString, held);
        QFETCH(QString, path);
        QFETCH(bool, covered);
        const QString local = TransferFixture::localPath(path);
        {
            const FileMgr::Hold hold(kLib, held);
            QCOMPARE(!mgr()->acceptsTask(kLib, path, local), covered);
        }
        QVERIFY(mgr()->acceptsTask(kLib, path, local));
    }

    // The tasks of an item and below it: not those of names that sort
    // between "/k/a" and "/k/a/" or right after it, or only begin alike.
    void tasksOfAnItemAndBelow_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("a folder") << "/k/a" << QStringList{"/k/a", "/k/a/b", "/k/a/b/c|&:%"};
        QTest::newRow("a file sorted before /") << "/k/a b" << QStringList{"/k/a b"};
        QTest::newRow("named with |&:%") << "/k/a/b/c|&:%" << QStringList{"/k/a/b/c|&:%"};
        QTest::newRow("that name cut short") << "/k/a/b/c|&:" << QStringList{};
        QTest::newRow("another case") << "/k/A" << QStringList{};
        QTest::newRow("the library") << ""
                                     << QStringList{"/k/a", "/k/a b", "/k/a!", "/k/a/b", "/k/a/b/c|&:%",
                                                    "/k/a0", "/k/ab"};
    }

    void tasksOfAnItemAndBelow()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, gone);
        const QStringList paths{"/k/a", "/k/a b", "/k/a!", "/k/a/b", "/k/a/b/c|&:%", "/k/a0", "/k/ab"};
        for (const QString &path : paths) {
            add(path, LEVEL_NORMAL);
            QCOMPARE(TransferFixture::downloadState(path), int(DOWNLOAD_WAITING));
        }
        mgr()->dropTasks(kLib, item);
        QStringList dropped;
        for (const QString &path : paths) {
            if (TransferFixture::downloadState(path) == TASK_NONE)
                dropped << path;
        }
        QCOMPARE(dropped, gone);
    }

    // The server kept a done upload under a name another task has: until
    // it is reported it keeps the key it was sent under, yet a look at, or
    // a drop of, the item at its new name still meets it.
    void uploadKeptUnderATakenNameIsFoundThere()
    {
        const QString sent = "/kept/a.txt";
        const QString kept = "/kept/a (1).txt";
        fx->server->model().makeFolder(kLib, "/kept");
        TransferFixture::writeLocal(TransferFixture::localPath(sent), "mine");
        fx->server->addFault(FaultRule::hold("/transfer/up/", FaultRule::Match::Prefix));
        mgr()->addUploadTask(kLib, sent, TransferFixture::localPath(sent), LEVEL_NORMAL);
        tick(); // started; without further ticks it stays done, unstamped
        TRY_VERIFY(!fx->requestsUnder("/transfer/up/").isEmpty());
        fx->server->model().writeFile(kLib, sent, "theirs", T);
        fx->server->clearFaults();
        fx->server->releaseHeld();
        TRY_COMPARE(TransferFixture::uploadState(sent), int(UPLOAD_DONE));
        QCOMPARE(fx->server->model().fileContent(kLib, kept).value_or(""), QByteArray("mine"));

        // Another upload waits at that name, held so that it does not start.
        mgr()->addUploadTask(kLib, kept, TransferFixture::localPath(kept), LEVEL_NORMAL);
        const FileMgr::Hold waiting(kLib, kept);
        tick(); // the local copy follows the server's name
        DownLoadTask copy;
        TRY_VERIFY(mgr()->getUploadTask(kLib, sent, copy) && copy.m_repo_path == kept);
        QVERIFY(!mgr()->uploadsSettled(kLib, kept));
        mgr()->dropTasks(kLib, kept);
        QCOMPARE(TransferFixture::uploadState(sent), int(TASK_NONE));
        QCOMPARE(TransferFixture::uploadState(kept), int(TASK_NONE));
    }

    // A waiting upload moved (renamed) to a place that a change above it
    // still holds is not dropped: it waits there until the hold ends, then
    // sends the edit to the new path.
    void uploadMovedUnderAHoldWaitsForIt()
    {
        TransferFixture::writeLocal(TransferFixture::localPath("/mv/b.txt"), "the edit");
        mgr()->addUploadTask(kLib, "/mv/a.txt", TransferFixture::localPath("/mv/a.txt"), LEVEL_NORMAL);
        {
            const FileMgr::Hold renamingFolder(kLib, "/mv");
            mgr()->moveUploadTasks(kLib, "/mv/a.txt", kLib, "/mv/b.txt");
            QCOMPARE(TransferFixture::uploadState("/mv/a.txt"), int(TASK_NONE));
            QCOMPARE(TransferFixture::uploadState("/mv/b.txt"), int(UPLOAD_WAITING));
            tick(2);
            QCOMPARE(TransferFixture::uploadState("/mv/b.txt"), int(UPLOAD_WAITING));
        }
        QVERIFY(TransferFixture::tickUntil([] { return TransferFixture::uploadState("/mv/b.txt") == TASK_NONE; }));
        QCOMPARE(fx->server->model().fileContent(kLib, "/mv/b.txt").value_or(""), QByteArray("the edit"));
    }

    // One whose new path can have no task (a name longer than the local file
    // system takes) stays queued where it was.
    void uploadThatCannotMoveStaysQueued()
    {
        TransferFixture::writeLocal(TransferFixture::localPath("/st/a.txt"), "the edit");
        mgr()->addUploadTask(kLib, "/st/a.txt", TransferFixture::localPath("/st/a.txt"), LEVEL_NORMAL);
        mgr()->moveUploadTasks(kLib, "/st/a.txt", kLib, "/st/" + QString(300, 'n'));
        QCOMPARE(TransferFixture::uploadState("/st/a.txt"), int(UPLOAD_WAITING));
    }
};

TOVRIN_TEST_MAIN(TestFileMgr)
#include "tst_filemgr.moc"
