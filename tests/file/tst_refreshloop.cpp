#include "common/testmain.h"
#include "common/waits.h"
#include "file/folder-mgr.h"
#include "file/winfileoperation.h"
#include "file/winfileoperationmgr.h"
#include "platform/shell-windows.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <future>
#include <memory>

namespace {

const QString kDocs = QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}/::{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}"
                                     "/My Repositories/Docs");

} // namespace

// The refresh loop itself, with a short pass interval.
class TestRefreshLoop : public QObject
{
    Q_OBJECT

private:
    QList<int> refreshed;

    // Whether the loop refreshes the window, on a machine however busy.
    bool refreshedSoon(int window)
    {
        const QDeadlineTimer deadline(waits::kSucceedsMs);
        while (!refreshed.contains(window) && !deadline.hasExpired()) {
            QThread::msleep(10);
            refreshed += ShellWindows::instance()->takeRefreshed();
        }
        return refreshed.contains(window);
    }

private slots:
    void initTestCase()
    {
        QHash<QString, QString> drivePaths;
        drivePaths.insert(kDocs, QStringLiteral("repo1"));
        FolderMgr::instance()->setDrivePathMap(drivePaths);
        WinFileOperationMgr::instance()->setPassInterval(5);
        WinFileOperationMgr::instance()->startWatching();
    }

    void refreshesWhatAnotherThreadQueued()
    {
        const int window = ShellWindows::instance()->open(kDocs + "/a");
        const int other = ShellWindows::instance()->open(kDocs + "/b");
        std::unique_ptr<QThread> producer(QThread::create([] {
            WinFileOperationMgr::instance()->tryRefreshPath(kDocs + "/a");
        }));
        producer->start();
        QVERIFY(producer->wait(5000));
        QVERIFY(refreshedSoon(window));
        QVERIFY(!refreshed.contains(other));
    }

    void refreshesTheFolderAnOperationFilled()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("x.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const int window = ShellWindows::instance()->open(kDocs + "/dir");
        WinFileOperation operation;
        operation.setup(kDocs + "/dir", {dir.filePath("x.txt")}, dir.filePath("cache/dir"), 1, 0);
        QVERIFY(operation.wait(waits::kSucceedsMs));
        QVERIFY(QFile::exists(dir.filePath("cache/dir/x.txt")));
        QVERIFY(refreshedSoon(window));
    }

    // Stopping (the application's end does) cuts the pause short instead of
    // waiting it out, and leaves no thread behind.
    void stopEndsTheLoopAtOnce()
    {
        WinFileOperationMgr *mgr = WinFileOperationMgr::instance();
        // Once the loop has refreshed this window, every pause it begins is
        // a long one: the window is queued before the interval grows, so
        // that a short pause is left to reach it.
        const int window = ShellWindows::instance()->open(kDocs + "/paused");
        mgr->tryRefreshPath(kDocs + "/paused");
        mgr->setPassInterval(600000);
        QVERIFY(refreshedSoon(window));
        auto stopped = std::async(std::launch::async, [mgr] { mgr->stopWatching(); });
        QVERIFY(stopped.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
        QVERIFY(!mgr->isRunning());
    }
};

TOVRIN_TEST_MAIN(TestRefreshLoop)
#include "tst_refreshloop.moc"
