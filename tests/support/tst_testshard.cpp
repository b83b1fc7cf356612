// Shares of a test executable (common/test-shard.h), through QtTest itself:
// a sample test class in a child copy of this executable runs under each
// share, and what QtTest reports as passed is compared with a whole run.

#include "common/child-process.h"
#include "common/testmain.h"
#include "common/waits.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

namespace {

// runChild sets this to "1" in the child's environment, and it is handed with runSample to
// TOVRIN_TEST_MAIN_WITH_CHILD at the end of the file: that is how a child copy of this executable
// comes to run SampleTests.
const char kSampleVariable[] = "TOVRIN_SHARD_SAMPLE";

} // namespace

// Five test functions, one data-driven, among slots that QtTest does not run
// by themselves.
class SampleTests : public QObject
{
    Q_OBJECT
public slots:
    void notATest() {}

protected slots:
    void protectedSlot() {}

private slots:
    void initTestCase() {}
    void init() {}
    void first() {}
    void second_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
    }
    void second() {}
    // Not a test function for QtTest, since it takes an argument. Leaving out this, the public and
    // protected slots, init and cleanup, the sample holds five test functions, which are the 5
    // that share "5/6" is said to hold none of.
    void takesAnArgument(int) {}
    void third() {}
    void fourth() {}
    void fifth() {}
    void cleanup() {}
    void cleanupTestCase() {}
};

namespace {

int runSample(int argc, char **argv)
{
    TOVRIN_TEST_MAIN_BODY(SampleTests)
}

struct SampleRun {
    // Stays -1 where the child did not end in time or did not end normally, so such a run never
    // matches the 0 or 2 the tests expect.
    int exitCode = -1;
    QStringList passed; // "first()", "second(one)"... in the order they ran
    QString errorOutput;
};

// The sample run in a child, under share when it is not null.
SampleRun runChild(const char *share)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kSampleVariable, QStringLiteral("1"));
    // Any inherited share is dropped first, so a null share gives a whole run even where this test
    // executable itself runs under a share.
    environment.remove(QStringLiteral("TOVRIN_TEST_SHARD"));
    if (share)
        environment.insert(QStringLiteral("TOVRIN_TEST_SHARD"), QString::fromLatin1(share));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    SampleRun run;
    // On a timeout the child is killed and reaped before returning, so no sample run outlives the
    // test.
    if (!childprocess::waitForEnd(child, waits::kSucceedsMs)) {
        child.kill();
        child.waitForFinished();
        run.errorOutput = QStringLiteral("did not end");
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.errorOutput = childprocess::errorOutput(child);
    // Matches a line such as "PASS   : SampleTests::second(one)" and captures "second(one)";
    // MultilineOption lets ^ and $ anchor at each line of the output.
    static const QRegularExpression pass(QStringLiteral("^PASS\\s*: SampleTests::(\\w+\\(.*\\))$"),
                                         QRegularExpression::MultilineOption);
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    for (auto found = pass.globalMatch(output); found.hasNext();) {
        const QString name = found.next().captured(1);
        // These two run under every share, so counting them would put them in the joined list once
        // per share.
        if (name != QLatin1String("initTestCase()") && name != QLatin1String("cleanupTestCase()"))
            run.passed << name;
    }
    return run;
}

} // namespace

class TestTestShard : public QObject
{
    Q_OBJECT
private slots:
    void sharesRunEachFunctionOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one share") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
        QTest::newRow("one function each") << 5;
    }
    void sharesRunEachFunctionOnce()
    {
        QFETCH(int, count);
        const SampleRun whole = runChild(nullptr);
        QCOMPARE(whole.exitCode, 0);
        // first, both rows of second, third, fourth and fifth make the reference that the shares'
        // joined passes must equal.
        QCOMPARE(whole.passed.size(), 6);
        QStringList together;
        for (int index = 0; index < count; ++index) {
            // Shares are "index/count" counted from 0: with count 3 the children run "0/3", "1/3"
            // and "2/3".
            const QByteArray share = QByteArray::number(index) + '/' + QByteArray::number(count);
            const SampleRun part = runChild(share.constData());
            QVERIFY2(part.exitCode == 0, qPrintable(share + ": " + part.errorOutput));
            QVERIFY2(!part.passed.isEmpty(), share.constData());
            together << part.passed;
        }
        QStringList expected = whole.passed;
        expected.sort();
        together.sort();
        // Sorted because shares run functions in a different order from a whole run. A function
        // run by two shares would show twice and one run by none would be missing, and either
        // fails this comparison.
        QCOMPARE(together, expected);
    }

    void badShareFailsBeforeAnyFunction_data()
    {
        QTest::addColumn<QByteArray>("share");
        QTest::addColumn<QString>("message");
        QTest::newRow("index not below the count") << QByteArray("5/5") << "not \"i/n\"";
        QTest::newRow("no share of none") << QByteArray("0/0") << "not \"i/n\"";
        QTest::newRow("no numbers") << QByteArray("a/b") << "not \"i/n\"";
        QTest::newRow("empty") << QByteArray("") << "not \"i/n\"";
        QTest::newRow("a share past the functions") << QByteArray("5/6") << "holds none of the 5";
    }
    void badShareFailsBeforeAnyFunction()
    {
        QFETCH(QByteArray, share);
        QFETCH(QString, message);
        const SampleRun run = runChild(share.constData());
        // Exit code 2 with no passes means the share was rejected before any function of the
        // sample ran.
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.passed, QStringList());
        QVERIFY2(run.errorOutput.contains(message), qPrintable(run.errorOutput));
    }
};

TOVRIN_TEST_MAIN_WITH_CHILD(TestTestShard, kSampleVariable, runSample)
#include "tst_testshard.moc"
