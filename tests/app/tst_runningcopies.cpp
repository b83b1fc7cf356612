// The copies uninstall ends: only those of the same executable started for
// the same home folder, and so the same configuration; and when one that
// has not ended is killed.

#include "common/testmain.h"
#include "common/waits.h"
#include "platform/process-table.h"
#include "running-copies.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <future>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The time the process ran, user and system, from /proc/<pid>/stat (its
// fields after the name in parentheses, which may hold anything).
qint64 ranMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong(); // utime, stime
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

} // namespace

class TestRunningCopies : public QObject
{
    Q_OBJECT

    QList<QProcess *> started;

    // A long sleep, with home as its HOME (unset when empty).
    QProcess *sleeper(const QString &program, const QString &home)
    {
        auto *process = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("HOME"));
        if (!home.isEmpty())
            environment.insert(QStringLiteral("HOME"), home);
        process->setProcessEnvironment(environment);
        process->start(program, {QStringLiteral("600")});
        started << process;
        return process->waitForStarted(waits::kSucceedsMs) ? process : nullptr;
    }

private slots:
    void cleanup()
    {
        for (QProcess *process : qAsConst(started)) {
            process->kill();
            process->waitForFinished(waits::kSucceedsMs);
        }
        qDeleteAll(started);
        started.clear();
    }

    void onlyCopiesOfThisExecutableAndHomeAreEnded()
    {
        const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        QVERIFY2(!sleep.isEmpty(), "no sleep program");
        const QString executable = QFileInfo(sleep).canonicalFilePath();
        QTemporaryDir mine;
        QTemporaryDir theirs;
        QVERIFY(mine.isValid() && theirs.isValid());
        QProcess *own = sleeper(sleep, mine.path());
        QProcess *ownWithSlash = sleeper(sleep, mine.path() + QStringLiteral("/"));
        QProcess *other = sleeper(sleep, theirs.path());
        QVERIFY(own && ownWithSlash && other);

        QCOMPARE(otherRunningCopies(executable, mine.path()),
                 (QVector<qint64>{own->processId(), ownWithSlash->processId()}));
        QCOMPARE(otherRunningCopies(executable + QStringLiteral("-other"), mine.path()), QVector<qint64>());

        endOtherRunningCopies(executable, mine.path(), 2000, 0);
        QVERIFY(own->waitForFinished(waits::kSucceedsMs));
        QVERIFY(ownWithSlash->waitForFinished(waits::kSucceedsMs));
        QCOMPARE(own->exitStatus(), QProcess::CrashExit); // SIGTERM
        QCOMPARE(other->state(), QProcess::Running);
    }

    // A copy that a busy machine keeps waiting for a processor (one just
    // started and still setting up, or one slow to wind down) is slow, not
    // hung: it is not killed after the grace, and ends by itself once it
    // runs. One that neither ran nor waited to run through the grace is hung
    // and killed. One that says it is ending (as the program does before its
    // end waits for anything) has the bound of its end on top of the grace:
    // killed only past that. The copy here hears the request (and says it is
    // ending where the row has it), then ends only once the test lets it;
    // the waits for a processor are the test's figures.
    void aCopyIsKilledOnlyOnceItHadItsTimeToEnd_data()
    {
        QTest::addColumn<bool>("waitsForAProcessor");
        QTest::addColumn<bool>("saysItIsEnding");
        QTest::addColumn<int>("endingMs");
        QTest::addColumn<bool>("killed");
        QTest::newRow("waits for a processor throughout") << true << false << waits::kSucceedsMs << false;
        QTest::newRow("neither runs nor waits to run") << false << false << waits::kSucceedsMs << true;
        QTest::newRow("says it is ending, within the bound") << false << true << waits::kSucceedsMs << false;
        QTest::newRow("says it is ending, past the bound") << false << true << 300 << true;
    }
    void aCopyIsKilledOnlyOnceItHadItsTimeToEnd()
    {
        QFETCH(bool, waitsForAProcessor);
        QFETCH(bool, saysItIsEnding);
        QFETCH(int, endingMs);
        QFETCH(bool, killed);
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        QVERIFY2(!bash.isEmpty(), "no bash program");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString letGo = home.filePath(QStringLiteral("let-go"));
        auto *copy = new QProcess(this);
        started << copy;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("LET_GO"), letGo);
        environment.insert(QStringLiteral("ENDING_NAME"), saysItIsEnding ? platform::endingProcessName : "");
        copy->setProcessEnvironment(environment);
        copy->start(bash, {QStringLiteral("-c"),
                           QStringLiteral("trap '[ -n \"$ENDING_NAME\" ] && printf %s \"$ENDING_NAME\" > /proc/$$/comm; "
                                          "until [ -e \"$LET_GO\" ]; do sleep 0.05; done; exit 0' TERM; echo ready; "
                                          "while :; do sleep 0.05; done")});
        QVERIFY(copy->waitForReadyRead(waits::kSucceedsMs));

        QElapsedTimer clock;
        clock.start();
        std::atomic<int> looks{0};
        const ProcessorWait figures = [&](qint64) -> qint64 {
            ++looks;
            return waitsForAProcessor ? clock.nsecsElapsed() : 0;
        };
        const int graceMs = 300;
        auto ending = std::async(std::launch::async, [&] {
            endOtherRunningCopies(QFileInfo(bash).canonicalFilePath(), home.path(), graceMs, endingMs, figures);
        });
        // Looked at past the grace (the first look was when it was asked), or gone.
        QVERIFY(QTest::qWaitFor([&] { return looks >= 3 || copy->state() == QProcess::NotRunning; },
                                waits::kSucceedsMs));
        if (!killed) {
            QCOMPARE(copy->state(), QProcess::Running);
            QFile(letGo).open(QIODevice::WriteOnly);
        }
        const bool returned = ending.wait_for(std::chrono::milliseconds(waits::kSucceedsMs)) == std::future_status::ready;
        if (!returned)
            copy->kill(); // so that the wait returns and the test ends
        QVERIFY(returned);
        QVERIFY(copy->waitForFinished(waits::kSucceedsMs) || copy->state() == QProcess::NotRunning);
        if (killed) {
            QCOMPARE(copy->exitStatus(), QProcess::CrashExit);
            QCOMPARE(copy->exitCode(), int(SIGKILL));
        } else {
            QCOMPARE(copy->exitStatus(), QProcess::NormalExit);
            QCOMPARE(copy->exitCode(), 0);
        }
    }

    // A copy at the lowest priority kept on one processor with a busy one
    // is nearly always ready to run and waiting: its figure is that wait,
    // far more than the time it ran.
    void aCopyKeptFromRunningShowsItsWaitForAProcessor()
    {
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        QVERIFY2(!bash.isEmpty(), "no bash program");
        cpu_set_t allowed;
        QCOMPARE(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
        int processor = 0;
        while (!CPU_ISSET(processor, &allowed))
            ++processor;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        qint64 kept = 0;
        for (const int niceness : {0, 19}) {
            auto *spinner = new QProcess(this);
            started << spinner;
            spinner->start(bash, {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            QVERIFY(spinner->waitForStarted(waits::kSucceedsMs));
            kept = spinner->processId();
            QCOMPARE(::sched_setaffinity(pid_t(kept), sizeof one, &one), 0);
            QCOMPARE(::setpriority(PRIO_PROCESS, id_t(kept), niceness), 0);
        }
        TRY_VERIFY(platform::processorWaitNs(kept) > 200 * 1000000LL);
        QVERIFY2(4 * ranMs(kept) < platform::processorWaitNs(kept) / 1000000,
                 qPrintable(QStringLiteral("ran %1 ms").arg(ranMs(kept))));
    }
};

TOVRIN_TEST_MAIN(TestRunningCopies)
#include "tst_runningcopies.moc"
