#include "common/read-hook.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "file/folder-mgr.h"
#include "file/stamp-store.h"
#include "file/winfileoperation.h"
#include "file/winfileoperationmgr.h"
#include "mgr/configmsg.h"
#include "platform/filetimes.h"
#include "platform/shell-change-notify.h"
#include "platform/shell-file-operation.h"
#include "platform/shell-windows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

namespace {

const QString kDrive = QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}/::{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}");
const QString kDocs = kDrive + QStringLiteral("/My Repositories/Docs");

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestWinFileOperation : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir *m_dir = nullptr;
    QString m_local;   // files from outside the drive
    QString m_cache;   // the account's cache folder
    int m_window = 0;  // shows the drive folder Docs/dir

    QString local(const QString &name) const { return m_local + QLatin1Char('/') + name; }
    QString cache(const QString &name) const { return m_cache + QLatin1Char('/') + name; }

    // Runs one operation to its end; its status as signalled, and where it
    // carried each source into carried.
    int run(const QStringList &sources, const QString &dest, int isCopy, int cancel = 0,
            const QString &root = QString(), const QString &refreshPath = kDocs + "/dir/",
            const QStringList &names = QStringList(), QStringList *carried = nullptr)
    {
        WinFileOperation operation;
        int status = -99;
        connect(&operation, &WinFileOperation::signal_action_over, this,
                [&status, &operation](WinFileOperation *self, int a_c, void *data) {
                    status = self == &operation && !data ? a_c : -98;
                },
                Qt::DirectConnection);
        operation.setup(refreshPath, sources, dest, isCopy, cancel, root, names);
        if (!operation.wait(waits::kSucceedsMs))
            return -97;
        if (carried)
            *carried = operation.carried();
        return status;
    }

    // Whether a pass now refreshes the window showing Docs/dir.
    bool refreshQueued()
    {
        ShellWindows::instance()->takeRefreshed();
        WinFileOperationMgr::instance()->refreshPending();
        return ShellWindows::instance()->takeRefreshed() == QList<int>{m_window};
    }

private slots:
    void initTestCase()
    {
        QHash<QString, QString> drivePaths;
        drivePaths.insert(kDocs, QStringLiteral("repo1"));
        FolderMgr::instance()->setDrivePathMap(drivePaths);
        m_window = ShellWindows::instance()->open(QString(kDocs + "/dir").replace('/', '\\'));
    }
    void init()
    {
        m_dir = new QTemporaryDir(QDir::homePath() + QStringLiteral("/op-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_local = m_dir->filePath("local");
        m_cache = m_dir->filePath("cache");
        QVERIFY(QDir().mkpath(m_local + "/folder"));
        QVERIFY(QDir().mkpath(m_cache));
        QVERIFY(writeFile(local("x.txt"), "x"));
        QVERIFY(writeFile(local("y.txt"), "y"));
        QVERIFY(writeFile(local("folder/z.txt"), "z"));
        WinFileOperationMgr::instance()->refreshPending();
    }
    void cleanup()
    {
        delete m_dir;
        m_dir = nullptr;
    }

    // Sources, one holding "&", into a missing folder given with a trailing
    // separator: the folder is made, every source arrives, the drive folder
    // is refreshed.
    void carriesEverySourceAndRefreshes_data()
    {
        QTest::addColumn<int>("isCopy");
        QTest::newRow("copy") << 1;
        QTest::newRow("move") << 0;
    }
    void carriesEverySourceAndRefreshes()
    {
        QFETCH(int, isCopy);
        QVERIFY(writeFile(local("Tom & Jerry.txt"), "tj"));
        QCOMPARE(run({local("x.txt"), local("y.txt"), local("folder"), local("Tom & Jerry.txt")}, cache("lib/dir/"),
                     isCopy),
                 0);
        QCOMPARE(readFile(cache("lib/dir/x.txt")), QByteArray("x"));
        QCOMPARE(readFile(cache("lib/dir/y.txt")), QByteArray("y"));
        QCOMPARE(readFile(cache("lib/dir/Tom & Jerry.txt")), QByteArray("tj"));
        QCOMPARE(readFile(cache("lib/dir/folder/z.txt")), QByteArray("z"));
        QCOMPARE(QFileInfo::exists(local("x.txt")), isCopy != 0);
        QCOMPARE(QFileInfo::exists(local("folder")), isCopy != 0);
        QVERIFY(refreshQueued());
    }

    // The client's own copy or move of stamped local copies within the
    // cache, each to the name it is known to have: a file that arrives as it
    // was stamped keeps its record under that name; one saved since does
    // not; a move takes the records from where it left. Carried without such
    // a name (a file of the cache dropped onto a folder), a file is one of
    // its own there and takes no record along. A file dropped in from
    // outside the cache brings no record along.
    void stampsFollowWhatArrivesUnchanged_data()
    {
        QTest::addColumn<int>("isCopy");
        QTest::addColumn<QString>("item");    // carried into cache/lib/dir
        QTest::addColumn<QString>("stamped"); // the stamped file, item or in it
        QTest::addColumn<bool>("savedSince");
        QTest::addColumn<QString>("name"); // the item's known name there; "" for none
        QTest::addColumn<QString>("arrived"); // the stamped file's place then
        const QString file = "cache/lib/src/x.txt";
        const QString folder = "cache/lib/src/folder";
        QTest::newRow("copy") << 1 << file << file << false << "x (1).txt" << "x (1).txt";
        QTest::newRow("copy of a file saved since") << 1 << file << file << true << "x (1).txt" << "x (1).txt";
        QTest::newRow("move") << 0 << file << file << false << "x (1).txt" << "x (1).txt";
        QTest::newRow("move of a file saved since") << 0 << file << file << true << "x (1).txt" << "x (1).txt";
        QTest::newRow("copy of a folder") << 1 << folder << folder + "/z.txt" << false << "f2" << "f2/z.txt";
        QTest::newRow("move of a folder") << 0 << folder << folder + "/z.txt" << false << "f2" << "f2/z.txt";
        QTest::newRow("copy without a name") << 1 << file << file << false << "" << "x (1).txt";
        QTest::newRow("move without a name") << 0 << file << file << false << "" << "x (1).txt";
        QTest::newRow("copy from outside the cache") << 1 << "local/x.txt" << "local/x.txt" << false << ""
                                                     << "x (1).txt";
    }
    void stampsFollowWhatArrivesUnchanged()
    {
        QFETCH(int, isCopy);
        QFETCH(QString, item);
        QFETCH(QString, stamped);
        QFETCH(bool, savedSince);
        QFETCH(QString, name);
        QFETCH(QString, arrived);
        QVERIFY(configMsg::instance()->initDirsAndDb());
        StampStore *stamps = StampStore::instance();
        const QString source = m_dir->filePath(stamped);
        QVERIFY(QDir().mkpath(QFileInfo(source).path()));
        QVERIFY(writeFile(source, "stamped"));
        QVERIFY(setFileTimes(source, 1600000000, 1600000000, 1600000000));
        QVERIFY(stamps->record(source, FileFingerprint::of(source), 1600000000));
        QVERIFY(QDir().mkpath(cache("lib/dir")));
        QVERIFY(writeFile(cache("lib/dir/x.txt"), "taken"));
        if (savedSince)
            QVERIFY(writeFile(source, "changed"));

        const QStringList names = name.isEmpty() ? QStringList() : QStringList{name};
        QCOMPARE(run({m_dir->filePath(item)}, cache("lib/dir"), isCopy, 0, m_cache, kDocs + "/dir/", names), 0);
        QVERIFY(QFileInfo::exists(cache("lib/dir/" + arrived)));
        StampRecord record;
        const bool carried = stamps->lookup(cache("lib/dir/" + arrived), &record);
        QCOMPARE(carried, !savedSince && !name.isEmpty() && item.startsWith("cache/"));
        if (carried) {
            QCOMPARE(record.serverMtime, qint64(1600000000));
            QVERIFY(record.print == FileFingerprint::of(cache("lib/dir/" + arrived)));
        }
        QCOMPARE(stamps->lookup(source, &record), isCopy != 0);
        QVERIFY(!stamps->lookup(cache("lib/dir/x.txt"), &record));
    }

    // Given their names, sources take exactly those: one already taken there
    // is not carried under another.
    void namedSourcesTakeTheirNamesOrNone_data()
    {
        QTest::addColumn<int>("isCopy");
        QTest::newRow("copy") << 1;
        QTest::newRow("move") << 0;
    }
    void namedSourcesTakeTheirNamesOrNone()
    {
        QFETCH(int, isCopy);
        QVERIFY(QDir().mkpath(cache("lib/dir")));
        QVERIFY(writeFile(cache("lib/dir/x (1).txt"), "taken"));
        QCOMPARE(run({local("x.txt")}, cache("lib/dir"), isCopy, 0, m_cache, kDocs + "/dir/", {"x (2).txt"}), 0);
        QCOMPARE(readFile(cache("lib/dir/x (2).txt")), QByteArray("x"));
        QCOMPARE(QFileInfo::exists(local("x.txt")), isCopy != 0);
        QVERIFY(writeFile(local("y.txt"), "y"));
        QCOMPARE(run({local("y.txt")}, cache("lib/dir"), isCopy, 0, m_cache, kDocs + "/dir/", {"x (1).txt"}),
                 int(ShellFileStatus::Failed));
        QCOMPARE(readFile(cache("lib/dir/x (1).txt")), QByteArray("taken"));
        QCOMPARE(QDir(cache("lib/dir")).entryList(QDir::Files).size(), 2);
        QCOMPARE(readFile(local("y.txt")), QByteArray("y"));
    }

    // No source: nothing to do, and the folder is still refreshed.
    void anEmptyListStillRefreshes()
    {
        QCOMPARE(run({}, cache("lib/dir"), 0), 0);
        QVERIFY(QDir(cache("lib/dir")).isEmpty());
        QVERIFY(refreshQueued());
    }

    // Failures are signalled with their status and still refresh the
    // folder. A destination inside a source touches nothing; a missing
    // source is left out, the file beside it goes all the same, and
    // carried() tells which went where.
    void failuresAreSignalledAndTouchNoOther_data()
    {
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<QString>("destName");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("besideGoes");
        QTest::newRow("missing source") << "gone.txt" << "lib/dir" << int(ShellFileStatus::BadSource) << true;
        QTest::newRow("destination inside the source")
            << "folder" << "=folder/in" << int(ShellFileStatus::BadDestination) << false;
    }
    void failuresAreSignalledAndTouchNoOther()
    {
        QFETCH(QString, sourceName);
        QFETCH(QString, destName);
        QFETCH(int, status);
        QFETCH(bool, besideGoes);
        const QString dest = destName.startsWith('=') ? local(destName.mid(1)) : cache(destName);
        for (const int isCopy : {1, 0}) {
            QStringList carried;
            QCOMPARE(run({local(sourceName), local("x.txt")}, dest, isCopy, 0, QString(), kDocs + "/dir/", {},
                         &carried),
                     status);
            QCOMPARE(carried, (QStringList{QString(), besideGoes ? dest + "/x.txt" : QString()}));
            QCOMPARE(readFile(dest + "/x.txt"), besideGoes ? QByteArray("x") : QByteArray("<missing>"));
            QCOMPARE(QFileInfo::exists(local("x.txt")), isCopy != 0 || !besideGoes);
            QVERIFY(refreshQueued());
            if (besideGoes) {
                QVERIFY(QFile::rename(dest + "/x.txt", local("x.txt")) || QFile::remove(dest + "/x.txt"));
                QVERIFY(QDir(dest).isEmpty());
            }
        }
    }

    // With a cache root the destination must lie inside it, links resolved
    // and no ".." at all: a refused one is neither made nor written to.
    // "=" names a path beside the cache folder.
    void destinationStaysInsideTheCache_data()
    {
        QTest::addColumn<QString>("destName");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("missing folder inside") << "1/repo/new/dir" << true;
        QTest::newRow("the root itself") << "" << true;
        QTest::newRow("climbing out") << "1/repo/../../../outside/dir" << false;
        QTest::newRow("climbing and back") << "1/repo/../repo/dir" << false;
        QTest::newRow("through a link out") << "1/out/dir" << false;
        QTest::newRow("link out itself") << "1/out" << false;
        QTest::newRow("through a dangling link") << "1/dangling/dir" << false;
        QTest::newRow("a sibling with the root's name as prefix") << "=cache2/dir" << false;
    }
    void destinationStaysInsideTheCache()
    {
        QFETCH(QString, destName);
        QFETCH(bool, allowed);
        const QString outside = m_dir->filePath("outside");
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(cache("1/repo")));
        QVERIFY(QFile::link(outside, cache("1/out")));
        QVERIFY(QFile::link(outside + "/later", cache("1/dangling")));
        const QString dest = destName.isEmpty()           ? m_cache
                             : destName.startsWith('=') ? m_dir->filePath(destName.mid(1))
                                                        : cache(destName);

        const int status = run({local("x.txt")}, dest, 1, 0, m_cache);

        QCOMPARE(status, allowed ? 0 : int(ShellFileStatus::BadDestination));
        QCOMPARE(QFileInfo::exists(dest + "/x.txt"), allowed);
        QVERIFY(QDir(outside).isEmpty());
        QVERIFY(!QFileInfo::exists(m_dir->filePath("cache2")));
        QCOMPARE(readFile(local("x.txt")), QByteArray("x"));
    }

    // At the process's end the running copies are cancelled, and waited
    // for until a deadline: one whose read is held (a stalled disk) keeps
    // the call from ending until then. Once it reads again it stops at its
    // next block: nothing is left in the cache, its source is intact, and
    // the source after it is not carried.
    void cancelAllStopsRunningCopiesAndIsBounded()
    {
        const QByteArray content(1 << 20, 'b');
        QVERIFY(writeFile(local("big.bin"), content));
        std::atomic<bool> reading{false};
        std::atomic<bool> released{false};
        readhook::arm(QFile::encodeName(QFileInfo(local("big.bin")).canonicalFilePath()), 100000, [&] {
            reading = true;
            const QDeadlineTimer bound(waits::kSucceedsMs);
            while (!released && !bound.hasExpired())
                QThread::msleep(5);
            return 0;
        });
        const auto disarm = qScopeGuard([&] {
            released = true;
            readhook::disarm();
        });
        WinFileOperation operation;
        int status = -99;
        connect(&operation, &WinFileOperation::signal_action_over, this,
                [&status](WinFileOperation *, int a_c, void *) { status = a_c; }, Qt::DirectConnection);
        operation.setup(kDocs + "/dir", {local("big.bin"), local("x.txt")}, cache("lib/dir"), 1, 0);
        TRY_VERIFY(reading);

        QVERIFY(!WinFileOperation::cancelAll(QDeadlineTimer(0)));
        released = true;
        QVERIFY(WinFileOperation::cancelAll(QDeadlineTimer(waits::kSucceedsMs)));
        QCOMPARE(status, int(ShellFileStatus::Cancelled));
        QCOMPARE(QDir(cache("lib/dir")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(readFile(local("big.bin")), content);
        QCOMPARE(readFile(local("x.txt")), QByteArray("x"));
    }

    void cancelDoesNothing()
    {
        QCOMPARE(run({local("x.txt")}, cache("lib/dir"), 0, 1), 0);
        QVERIFY(QFileInfo::exists(local("x.txt")));
        QVERIFY(!QFileInfo::exists(cache("lib/dir/x.txt")));
        QVERIFY(!refreshQueued());
    }

    // The transfer manager's way: a queued slot deletes the finished operation.
    void aQueuedReceiverCanReleaseTheOperation()
    {
        QPointer<WinFileOperation> operation = new WinFileOperation;
        int status = -1;
        connect(operation, &WinFileOperation::signal_action_over, this,
                [&status](WinFileOperation *self, int a_c, void *) {
                    status = a_c;
                    self->deleteLater();
                },
                Qt::QueuedConnection);
        operation->setup(kDocs + "/dir", {local("x.txt")}, cache("lib/dir"), 1, 0);
        TRY_VERIFY(operation.isNull());
        QCOMPARE(status, 0);
        QCOMPARE(readFile(cache("lib/dir/x.txt")), QByteArray("x"));
    }

    void shellChangeNotifyBurst()
    {
        WinFileOperation operation;
        takeShellChanges();
        operation.shellChangeNotifyBurst(nullptr);
        QVERIFY(takeShellChanges().isEmpty());

        operation.shellChangeNotifyBurst(shellItemIdList(cache("lib/dir")));
        QList<long> events;
        for (const ShellChange &change : takeShellChanges()) {
            QCOMPARE(change.path, cache("lib/dir"));
            events.append(change.event);
        }
        QCOMPARE(events, (QList<long>{0x10002, 0x10800, 0x10008, 0x12000, 0x11000, 0x2000, 0x1000, 0x2, 0x800, 0x8}));
    }
};

TOVRIN_TEST_MAIN(TestWinFileOperation)
#include "tst_winfileoperation.moc"
