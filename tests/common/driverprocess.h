#pragma once
// Copies of the built program ($TOVRIN_DRIVER) that a test starts in its
// private HOME, waits for and ends with SIGTERM, as a user's session would.

#include "client-restart.h"
#include "common/child-process.h"
#include "common/dailylog.h"
#include "common/freeport.h"
#include "common/preload.h"
#include "common/waits.h"
#include "platform/process-table.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <QtTest>

#include <csignal>

namespace driverprocess {

// Every wait of these tests that should succeed.
constexpr int kTimeoutMs = waits::kSucceedsMs;

// Confines the program's process lookups, in this test and in every copy it
// starts, to the copies this run starts: ending "every copy" then never
// reaches the copies of another run of the same user.
inline void confineProcessesToThisRun()
{
    qputenv(platform::processScopeVariable, QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
}

using ::freePort;

using testenv::preload;

// Every copy of the program a test starts: a thread of it still running at
// its end makes it end with a line that fails the test (see
// tests/preload/thread-check.cpp).
inline void checkThreadsAtEnd(QProcessEnvironment *environment)
{
    preload(environment, "TOVRIN_THREAD_CHECK_LIB");
    environment->insert("TOVRIN_THREAD_CHECK", QFileInfo(qEnvironmentVariable("TOVRIN_DRIVER")).canonicalFilePath());
}

// The copies the tests start cannot go unchecked.
inline bool threadCheckBuilt()
{
    return QFileInfo(qEnvironmentVariable("TOVRIN_THREAD_CHECK_LIB")).isFile();
}

// True once the program listens on port; false when it ended first or
// nothing came in time. Connects as the bridge client would, without its
// pause after a refused connection.
template <typename StillWorth>
bool bridgeListensWhile(quint16 port, StillWorth stillWorth)
{
    const QDeadlineTimer deadline(kTimeoutMs);
    while (!deadline.hasExpired() && stillWorth()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QTest::qWait(50);
    }
    return false;
}

inline bool bridgeListens(quint16 port, const QProcess &driver)
{
    return bridgeListensWhile(port, [&driver] { return driver.state() == QProcess::Running; });
}

// True once a copy that the test did not start (one that another copy
// started) listens on port; false when nothing came in time.
inline bool someCopyListens(quint16 port)
{
    return bridgeListensWhile(port, [] { return true; });
}

using childprocess::errorOutput;

// What the copy wrote to its error output from now until a line held text
// (or it ended, or the time was up). All of it stays for the check at the end.
inline QString outputUntil(QProcess *driver, const QString &text)
{
    const int before = errorOutput(*driver).size();
    const QDeadlineTimer deadline(kTimeoutMs);
    while (!errorOutput(*driver).mid(before).contains(text) && !deadline.hasExpired()
           && driver->state() == QProcess::Running)
        driver->waitForReadyRead(100);
    return errorOutput(*driver).mid(before);
}

// True once the copy has ended, by itself or not, now or within the time.
inline bool ended(QProcess *driver)
{
    return childprocess::waitForEnd(*driver, kTimeoutMs);
}

// How a copy's end is to go: over within its bound, or given up past it
// (what it waited for is stuck for good, as the test made it). A given-up
// end exits with the code of a clean one and skips the thread check: only
// the line it writes on its error output tells (src/shutdown-watchdog.cpp).
enum class End { Clean, GivenUp };
constexpr char kEndGivenUp[] = "the end is not over after";

// What is wrong with how the copy ended: childprocess::endProblem's, or an
// end that gave up where it should not have, or the other way round.
inline QString endProblem(QProcess *driver, int code, End end)
{
    const QString problem = childprocess::endProblem(*driver, code);
    if (!problem.isEmpty())
        return problem;
    const bool gaveUp = errorOutput(*driver).contains(QLatin1String(kEndGivenUp));
    if (gaveUp == (end == End::GivenUp))
        return QString();
    return QStringLiteral("its end %1 past its bound; its error output:\n")
               .arg(gaveUp ? QStringLiteral("gave up") : QStringLiteral("did not give up"))
           + errorOutput(*driver);
}

// Ends the copy with SIGTERM, as a session would: true when it then ended
// as its handler of the signal has it, with code 0, as end says, and wrote
// no sanitizer report; otherwise says what went wrong. False for a copy
// that has ended already: its id reads as 0, and a signal to 0 would reach
// this test's whole process group.
inline bool terminate(QProcess *driver, End end = End::Clean)
{
    const pid_t pid = pid_t(driver->processId());
    if (pid <= 0)
        return false;
    ::kill(pid, SIGTERM);
    childprocess::waitForEnd(*driver, kTimeoutMs);
    const QString problem = endProblem(driver, 0, end);
    if (!problem.isEmpty())
        qWarning("the copy ended with SIGTERM: %s", qPrintable(problem));
    return problem.isEmpty();
}

// The copy has ended by itself, with code, as end says, and wrote no
// sanitizer report.
inline void expectCleanExit(QProcess *driver, int code, End end = End::Clean)
{
    const QString problem = endProblem(driver, code, end);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

inline QString clientConfigDir()
{
    return QDir::homePath() + QStringLiteral("/.quendel");
}

// The log's length when the last test ended: a failure shows only its own part.
inline dailylog::Marks &logMarks()
{
    static dailylog::Marks marks;
    return marks;
}

// After a failed test: what each copy wrote and how it ended, what a copy
// that update mode started again wrote, and what the copies logged during the
// test, so that the failure names its cause.
inline void tellWhatCopiesWrote(QList<QProcess *> &started)
{
    for (QProcess *driver : qAsConst(started))
        qInfo().noquote() << childprocess::account(*driver);
    QFile restarted(clientConfigDir() + QLatin1Char('/') + QLatin1String(ClientRestart::outputName));
    if (restarted.open(QIODevice::ReadOnly))
        qInfo().noquote() << "a copy that update mode started wrote:\n" + QString::fromLocal8Bit(restarted.readAll());
    const QString logged = dailylog::writtenSince(clientConfigDir(), logMarks());
    qInfo().noquote() << (logged.isEmpty() ? QStringLiteral("the client logged nothing during the test")
                                            : "the client's log during the test, " + logged);
}

// Kills and deletes the copies that are still running (a failed test's);
// a sanitizer report from any copy fails the test, whatever else it checked.
inline void endAll(QList<QProcess *> &started)
{
    if (QTest::currentTestFailed())
        tellWhatCopiesWrote(started);
    QString reports;
    for (QProcess *driver : qAsConst(started)) {
        if (driver->state() != QProcess::NotRunning) {
            driver->kill();
            driver->waitForFinished(kTimeoutMs);
        }
        reports += childprocess::sanitizerReport(errorOutput(*driver));
        delete driver;
    }
    started.clear();
    logMarks() = dailylog::marks(clientConfigDir());
    QVERIFY2(reports.isEmpty(), qPrintable(reports));
}

} // namespace driverprocess
