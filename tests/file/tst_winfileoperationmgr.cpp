/*
 * Tests the refresh queue of WinFileOperationMgr: tryRefreshPath queues a folder, given as a drive
 * path or as a path key, and each refreshPending pass refreshes the open ShellWindows that show a
 * queued folder and then drops its keys. initTestCase maps the Docs drive path to "repo1", so
 * "repo1/a" and the Docs path ending in "a" name the same folder. The manager, the window registry
 * and the message list are process-wide singletons, so cleanup closes every window a test opened
 * and runs one more pass to drain any keys left queued.
 */
#include "common/testmain.h"
#include "common/waits.h"
#include "file/folder-mgr.h"
#include "file/winfileoperationmgr.h"
#include "platform/shell-windows.h"

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <memory>
#include <vector>

namespace {

// Written with shell backslashes; initTestCase turns them into slashes for the drive path map.
const QString kDrive = QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}");
const QString kDocs = kDrive + QStringLiteral("\\My Repositories\\Docs");

// Filled by recordMessage from any thread under the mutex and never cleared, so only
// logsOnlyPassesWithWork installs that handler.
QMutex messagesMutex;
QStringList messages;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker lock(&messagesMutex);
    messages.append(text);
}

// Drops every message, so the thousands of refresh log lines in the concurrent test stay out of
// the output.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

// Only refreshPending runs the passes here; the loop itself is exercised in tst_refreshloop.
class TestWinFileOperationMgr : public QObject
{
    Q_OBJECT

private:
    WinFileOperationMgr *mgr = WinFileOperationMgr::instance();
    QList<int> opened;

    int openWindow(const QString &folder)
    {
        opened.append(ShellWindows::instance()->open(folder));
        return opened.last();
    }

    // One pass; the ids of the windows it refreshed.
    QList<int> pass()
    {
        // Discards refreshes recorded earlier, so the returned ids belong to this pass alone.
        ShellWindows::instance()->takeRefreshed();
        mgr->refreshPending();
        return ShellWindows::instance()->takeRefreshed();
    }

private slots:
    void initTestCase()
    {
        QHash<QString, QString> drivePaths;
        drivePaths.insert(QString(kDocs).replace('\\', '/'), QStringLiteral("repo1"));
        FolderMgr::instance()->setDrivePathMap(drivePaths);
    }
    void cleanup()
    {
        for (const int id : qAsConst(opened))
            ShellWindows::instance()->close(id);
        opened.clear();
        mgr->refreshPending();
    }

    // A drive path and the path key of the same folder, with either separator, queue one key.
    void queuesOneKeyPerFolder_data()
    {
        QTest::addColumn<QStringList>("queued");
        QTest::newRow("drive path, shell separators") << QStringList{kDocs + "\\a"};
        QTest::newRow("drive path, slashes") << QStringList{QString(kDocs + "\\a").replace('\\', '/')};
        QTest::newRow("path key") << QStringList{"repo1/a"};
        QTest::newRow("path key, backslashes") << QStringList{"repo1\\a"};
        QTest::newRow("all of them, twice")
            << QStringList{kDocs + "\\a", "repo1/a", "repo1\\a", QString(kDocs + "/a").replace('\\', '/'),
                           kDocs + "\\a", "repo1/a"};
    }
    void queuesOneKeyPerFolder()
    {
        QFETCH(QStringList, queued);
        // Two windows show the same folder with different separators, and both must be refreshed,
        // in the order they were opened; the windows for b and for Docs itself must not be.
        const int shown = openWindow(kDocs + "\\a");
        const int shownToo = openWindow(kDocs + "/a");
        openWindow(kDocs + "\\b");
        openWindow(kDocs);
        for (const QString &path : queued)
            mgr->tryRefreshPath(path);
        // Even the six paths of "all of them, twice" refresh each window once, because they
        // collapse into one key.
        QCOMPARE(pass(), (QList<int>{shown, shownToo}));
    }

    // A pass consumes its keys whether or not a window showed them.
    void aPassConsumesItsKeys()
    {
        const int shown = openWindow(kDocs + "\\a");
        mgr->tryRefreshPath("repo1/a");
        // This key has no window yet; the pass drops it anyway, so opening the window afterwards
        // leaves the next pass with nothing to refresh.
        mgr->tryRefreshPath("repo1/closed");
        QCOMPARE(pass(), QList<int>{shown});
        openWindow(kDocs + "\\closed");
        QCOMPARE(pass(), QList<int>());
    }

    // "/" is the key of every folder outside the libraries.
    void theRootKeyRefreshesEveryFolderOutsideTheLibraries()
    {
        // The drive root, My Repositories and plain local paths count as outside the libraries;
        // Docs, anything below it and a window with an empty path do not.
        const QList<int> outside = {openWindow(kDrive), openWindow(kDrive + "\\My Repositories"),
                                    openWindow("/home/user"), openWindow("C:\\Users")};
        openWindow(kDocs + "\\a");
        openWindow(kDocs);
        openWindow(QString());
        mgr->tryRefreshPath("/");
        QCOMPARE(pass(), outside);
    }

    void logsOnlyPassesWithWork()
    {
        openWindow(kDocs + "\\a");
        const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
        mgr->refreshPending();
        // Snapshot taken after an idle pass, which must have logged nothing.
        const QStringList idle = messages;
        mgr->tryRefreshPath("repo1/a");
        mgr->refreshPending();
        qInstallMessageHandler(previous);
        QCOMPARE(idle, QStringList());
        QCOMPARE(messages, (QStringList{"tryRefreshPath", "Refresh: repo1/a", "tryRefreshPath:Over"}));
    }

    // Producers on several threads while passes run: every key queued is
    // refreshed exactly once, none lost, none twice.
    void concurrentProducersLoseNothing()
    {
        const int producers = 8;
        // 8 producers × 120 keys gives 960 refreshes, below the 1024 the refresh record keeps.
        const int perProducer = 120;  // the refresh record keeps 1024
        QHash<int, QString> keyOfWindow;
        for (int p = 0; p < producers; ++p) {
            for (int i = 0; i < perProducer; ++i) {
                const QString folder = QStringLiteral("f%1-%2").arg(p).arg(i);
                keyOfWindow.insert(openWindow(kDocs + "\\" + folder), "repo1/" + folder);
            }
        }
        ShellWindows::instance()->takeRefreshed();

        // All producers wait at the gate so that they really overlap.
        QAtomicInt gate = 0;
        // Counts the producers still queueing; the consumer thread keeps running passes until it
        // reaches zero.
        QAtomicInt producing = producers;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back(QThread::create([this, p, &producing, &gate] {
                while (gate.loadAcquire() == 0)
                    QThread::yieldCurrentThread();
                for (int i = 0; i < perProducer; ++i) {
                    // Half as drive paths, half as path keys.
                    const QString folder = QStringLiteral("f%1-%2").arg(p).arg(i);
                    mgr->tryRefreshPath(i % 2 ? kDocs + "\\" + folder : "repo1/" + folder);
                }
                // Decremented only after a producer's last key is queued, so no key comes after
                // the count that ends the consumer.
                producing.deref();
            }));
        }
        threads.emplace_back(QThread::create([this, &producing] {
            while (producing.loadAcquire() > 0)
                mgr->refreshPending();
        }));
        const QtMessageHandler previous = qInstallMessageHandler(quiet);
        for (auto &thread : threads)
            thread->start();
        gate.storeRelease(1);
        bool ended = true;
        for (auto &thread : threads)
            ended = thread->wait(waits::kSucceedsMs) && ended;
        // Catches keys queued after the consumer's last pass.
        mgr->refreshPending();
        qInstallMessageHandler(previous);
        QVERIFY(ended);

        QList<int> refreshed = ShellWindows::instance()->takeRefreshed();
        // Threads finish in no fixed order, so both lists are sorted; equality means each window
        // was refreshed exactly once.
        std::sort(refreshed.begin(), refreshed.end());
        QList<int> expected = keyOfWindow.keys();
        std::sort(expected.begin(), expected.end());
        QCOMPARE(refreshed, expected);
    }
};

TOVRIN_TEST_MAIN(TestWinFileOperationMgr)
#include "tst_winfileoperationmgr.moc"
