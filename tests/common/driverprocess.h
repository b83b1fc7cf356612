#pragma once
// Copies of the built program ($TOVRIN_DRIVER) that a test starts in its
// private HOME, waits for and ends with SIGTERM, as a user's session would.

#include "common/freeport.h"
#include "platform/process-table.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <QtTest>

#include <csignal>

namespace driverprocess {

constexpr int kTimeoutMs = 60000;

// Confines the program's process lookups, in this test and in every copy it
// starts, to the copies this run starts: ending "every copy" then never
// reaches the copies of another run of the same user.
inline void confineProcessesToThisRun()
{
    qputenv(platform::processScopeVariable, QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
}

using ::freePort;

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

// What the copy wrote to its error output until a line held text (or it
// ended, or the time was up).
inline QString outputUntil(QProcess *driver, const QString &text)
{
    QString output;
    const QDeadlineTimer deadline(kTimeoutMs);
    while (!output.contains(text) && !deadline.hasExpired() && driver->state() == QProcess::Running) {
        driver->waitForReadyRead(100);
        output += QString::fromLocal8Bit(driver->readAllStandardError());
    }
    return output + QString::fromLocal8Bit(driver->readAllStandardError());
}

// False for a copy that has ended already: its id reads as 0, and a signal
// to 0 would reach this test's whole process group.
inline bool terminate(QProcess *driver)
{
    const pid_t pid = pid_t(driver->processId());
    if (pid <= 0)
        return false;
    ::kill(pid, SIGTERM);
    return driver->waitForFinished(kTimeoutMs);
}

inline void expectCleanExit(QProcess *driver, int code)
{
    QCOMPARE(driver->state(), QProcess::NotRunning);
    QCOMPARE(driver->exitStatus(), QProcess::NormalExit);
    QCOMPARE(driver->exitCode(), code);
}

// Kills and deletes the copies that are still running (a failed test's).
inline void endAll(QList<QProcess *> &started)
{
    for (QProcess *driver : qAsConst(started)) {
        if (driver->state() != QProcess::NotRunning) {
            driver->kill();
            driver->waitForFinished(kTimeoutMs);
        }
        delete driver;
    }
    started.clear();
}

} // namespace driverprocess
