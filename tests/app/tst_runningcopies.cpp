// The copies uninstall ends: only those of the same executable started for
// the same home folder, and so the same configuration.

#include "common/testmain.h"
#include "platform/process-table.h"
#include "running-copies.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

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
        return process->waitForStarted() ? process : nullptr;
    }

private slots:
    void cleanup()
    {
        for (QProcess *process : qAsConst(started)) {
            process->kill();
            process->waitForFinished();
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
        QVERIFY(own->waitForFinished(5000));
        QVERIFY(ownWithSlash->waitForFinished(5000));
        QCOMPARE(own->exitStatus(), QProcess::CrashExit); // SIGTERM
        QCOMPARE(other->state(), QProcess::Running);
    }
};

TOVRIN_TEST_MAIN(TestRunningCopies)
#include "tst_runningcopies.moc"
