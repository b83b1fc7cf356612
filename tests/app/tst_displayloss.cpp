// The watch for Qt's warning that the display's connection broke, after
// which Qt ends the process itself: the end runs on that warning, and every
// message still reaches the log.

#include "common/child-process.h"
#include "common/testmain.h"
#include "display-loss.h"
#include "shutdown-watchdog.h"
#include "shutdown.h"

#include <QStringList>
#include <QtTest>

#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

QStringList logged;
QList<int> lossCodes;
// How many lines were logged as each loss's action began.
QList<int> loggedFirst;

void logLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged << message;
}

void recordLoss(int code, QtMessageHandler log, const QString &warning)
{
    lossCodes << code;
    loggedFirst << logged.size();
    log(QtWarningMsg, QMessageLogContext(), warning);
    log(QtInfoMsg, QMessageLogContext(), QStringLiteral("the end runs"));
}

// Set in the helper copy that runs as the client does, with a log that
// never returns (a stalled disk, a lock held for good), and gives the
// message its value names: "thread", Qt's warning that the display is gone
// on a thread of Qt's own; "fatal", a fatal message.
const char kHeldLogChild[] = "TOVRIN_HELD_LOG_CHILD";
const int kChildBoundMs = 2000;

void neverReturns(QtMsgType, const QMessageLogContext &, const QString &)
{
    for (;;)
        ::pause();
}

int giveMessageToAHeldLog(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ShutdownWatchdog::start(kChildBoundMs);
    qInstallMessageHandler(neverReturns);
    watchForDisplayLoss(endOnDisplayLoss);
    if (qgetenv(kHeldLogChild) == "fatal")
        qFatal("a fatal message");
    std::thread([] { qWarning("The X11 connection broke (error 1). Did the X11 server die?"); }).join();
    return 0;
}

} // namespace

class TestDisplayLoss : public QObject
{
    Q_OBJECT

    QtMessageHandler testsOwn = nullptr;

private slots:
    void init()
    {
        testsOwn = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(testsOwn);
    }
    void cleanup()
    {
        qInstallMessageHandler(testsOwn);
        logged.clear();
        lossCodes.clear();
        loggedFirst.clear();
    }

    // Qt 5.15's own words, from its X11 platform, Xlib's I/O error handler
    // there and its Wayland platform. The end comes before the warning goes
    // to a log that may stall, and writes it there.
    void theWarningBeforeQtsEndRunsTheEnd_data()
    {
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("code");
        QTest::newRow("X11") << "The X11 connection broke (error 1). Did the X11 server die?" << 1;
        QTest::newRow("Xlib") << "The X11 connection broke: I/O error (code 1)" << 1;
        QTest::newRow("Wayland") << "The Wayland connection broke. Did the Wayland compositor die?" << 1;
        QTest::newRow("Wayland error") << "The Wayland connection experienced a fatal error: Broken pipe" << 1;
        QTest::newRow("another warning") << "QXcbConnection: XCB error: 3 (BadWindow)" << 0;
        QTest::newRow("the words inside another") << "a file named The X11 connection broke (error 1)" << 0;
    }
    void theWarningBeforeQtsEndRunsTheEnd()
    {
        QFETCH(QString, warning);
        QFETCH(int, code);
        qInstallMessageHandler(logLine);
        watchForDisplayLoss(recordLoss);
        qWarning("%s", qPrintable(warning));
        const QList<int> expectedCodes = code ? QList<int>{code} : QList<int>();
        QCOMPARE(lossCodes, expectedCodes);
        QCOMPARE(loggedFirst, code ? QList<int>{0} : QList<int>());
        const QStringList expectedLines = code ? QStringList{warning, "the end runs"} : QStringList{warning};
        QCOMPARE(logged, expectedLines);
    }

    // The file log's handler comes later; watched again, the watch is in
    // front of it, once.
    void watchedAgainItStaysInFront()
    {
        watchForDisplayLoss(recordLoss);
        qInstallMessageHandler(logLine);
        watchForDisplayLoss(recordLoss);
        watchForDisplayLoss(recordLoss);
        qWarning("The X11 connection broke (error 1). Did the X11 server die?");
        QCOMPARE(lossCodes, QList<int>{1});
        QCOMPARE(logged.size(), 2);
    }

    // Where the client's end cannot run, Qt ends the process once the
    // message is written: the end's bound runs from before it, and the
    // process is gone within it (and a margin that holds on a loaded
    // machine) with the code it was to end with.
    void aMessageBeforeQtsEndIsBoundedOverAHeldLog_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        QTest::newRow("the display gone, on a thread of Qt's own") << "thread" << 1;
        QTest::newRow("a fatal message") << "fatal" << 128 + SIGABRT;
    }
    void aMessageBeforeQtsEndIsBoundedOverAHeldLog()
    {
        QFETCH(QString, message);
        QFETCH(int, code);
        const int marginMs = 20000;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kHeldLogChild), message);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY2(childprocess::waitForEnd(child, kChildBoundMs + marginMs), "still running past the bound");
        const QString problem = childprocess::endProblem(child, code);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString output = childprocess::errorOutput(child);
        QVERIFY2(output.contains(QStringLiteral("the end is not over after")), qPrintable(output));
    }

    void onlyAWarningCounts()
    {
        QCOMPARE(displayLossCode(QtDebugMsg, QStringLiteral("The X11 connection broke (error 1).")), 0);
    }
};

TOVRIN_TEST_MAIN_WITH_CHILD(TestDisplayLoss, kHeldLogChild, giveMessageToAHeldLog)
#include "tst_displayloss.moc"
