// The thread check that every process test preloads into the program: a
// thread left running at the end (through exit, or the quick exit the
// program ends with) fails the test; one that an exit handler or a
// library's own end stops (as Qt's and OpenSSL's stop theirs) does not.

#include "common/child-process.h"
#include "common/driverprocess.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "waiting-thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

const char kChildVariable[] = "TOVRIN_THREAD_CHECK_CHILD";

WaitingThread *sleeper = nullptr;

// The child: its thread left as the variable says, then the end.
int endWithAThread(int, char **)
{
    const QByteArray way = qgetenv(kChildVariable);
    if (way == "none")
        return 0;
    // The library's thread runs: the row does not pass without it.
    if (way == "ended by a library's own end")
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 2 ? 0 : 3;
    // Longer than a thread that was waited for takes to be gone.
    if (way == "still at work a moment after the end") {
        std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(3)); }).detach();
        return 0;
    }
    sleeper = new WaitingThread;
    if (way == "left running at a quick exit")
        std::quick_exit(0);
    if (way == "joined before the end")
        sleeper->stop();
    else if (way == "ended by an exit handler")
        std::atexit([] { sleeper->stop(); });
    return 0;
}

} // namespace

class TestThreadCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(driverprocess::threadCheckBuilt(), "TOVRIN_THREAD_CHECK_LIB names no library"); }

    void aThreadLeftAtTheEndFails_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("none") << false;
        QTest::newRow("joined before the end") << false;
        QTest::newRow("ended by an exit handler") << false;
        QTest::newRow("ended by a library's own end") << false;
        QTest::newRow("left running") << true;
        QTest::newRow("left running at a quick exit") << true;
        QTest::newRow("still at work a moment after the end") << true;
    }
    void aThreadLeftAtTheEndFails()
    {
        QFETCH(bool, fails);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        driverprocess::preload(&environment, "TOVRIN_THREAD_CHECK_LIB");
        // Loaded after the check: a check run at a library's own end would
        // come before this one's.
        if (QByteArray(QTest::currentDataTag()) == "ended by a library's own end")
            driverprocess::preload(&environment, "TOVRIN_THREAD_OWNER_LIB");
        environment.insert("TOVRIN_THREAD_CHECK", QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        environment.insert(kChildVariable, QTest::currentDataTag());
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(childprocess::waitForEnd(child, waits::kSucceedsMs));
        const QString problem = childprocess::endProblem(child, 0);
        if (!fails) {
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            return;
        }
        QVERIFY2(problem.contains("tovrin thread check: threads left at the process's end"), qPrintable(problem));
        QCOMPARE(child.exitCode(), 86);
    }
};

TOVRIN_TEST_MAIN_WITH_CHILD(TestThreadCheck, kChildVariable, endWithAThread)
#include "tst_threadcheck.moc"
