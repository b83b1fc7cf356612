/*
 * Tests the process lookup and ending helpers (count, find, kill one, kill all by executable name)
 * and the wide and narrow text helpers. The process tests start copies of /bin/sleep under random
 * unique names in a temporary folder. startCopy records every QProcess it starts in started_, and
 * cleanup kills and reaps them after each test function. RawChild covers children that QProcess
 * cannot set up. The scope test sets the scope variable in this process's own environment and
 * unsets it again before its later checks. callerIsEndedLast runs this test binary again under a
 * unique name with only endEveryCopyAsChild selected, and passes the stem through
 * kChildStemVariable.
 */
#include "common/child-process.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "platform/process-table.h"
#include "utils/process-utils.h"
#include "utils/wide-text.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Carries the stem to the child copy of this test; when it is unset, endEveryCopyAsChild skips.
const char kChildStemVariable[] = "TOVRIN_TEST_END_ALL_STEM";

// A name no other process on the machine bears, so only what we start matches.
QString uniqueStem()
{
    // The result is "tdrv" plus ten random lowercase letters, 14 characters in all; the "prefix"
    // row of countFollowsTheNameRule relies on this fixed head.
    QString stem = QStringLiteral("tdrv");
    for (int i = 0; i < 10; ++i)
        stem += QChar('a' + QRandomGenerator::global()->bounded(26));
    return stem;
}

// The copy's file name is what the process table shows as the executable name. An existing target
// is reused, so several startCopy calls with one name share a file. An empty string is returned
// only when the copy fails. Read and execute rights for group and others let a process of another
// user run the copy.
QString copyExecutable(const QString &source, const QString &folder, const QString &name)
{
    const QString target = folder + "/" + name;
    if (!QFile::exists(target) && !QFile::copy(source, target))
        return QString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                      | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::ExeOther);
    return target;
}

bool running(pid_t pid)
{
    // With WNOHANG, waitpid returns 0 while the child still runs; once the child has ended, the
    // first call reaps it and returns its pid, and later calls return -1; both give false. This
    // only works for children of this process.
    return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

// Processes started with fork/exec where QProcess cannot set them up:
// another user, or SIGTERM ignored. Killed and reaped when dropped.
class RawChild
{
public:
    // The argument array is built before fork so the child only has to set up its signals and
    // identity and then exec. SIG_IGN survives execv, so the sleep copy keeps ignoring SIGTERM.
    // setgid comes before setuid because a process that has already given up root can no longer
    // change its group; the uid is also used as the gid. Exit code 127 marks a failed switch or
    // exec.
    RawChild(const QString &program, uid_t uid, bool ignoreTerm)
    {
        QByteArray path = QFile::encodeName(program);
        char seconds[] = "60";
        char *argv[] = {path.data(), seconds, nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            if (ignoreTerm)
                ::signal(SIGTERM, SIG_IGN);
            if (uid != ::getuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0))
                ::_exit(127);
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        // Wait until the program replaced the copy of this test.
        const QString exe = QStringLiteral("/proc/%1/exe").arg(pid_);
        (void)QTest::qWaitFor([&] { return QFile::symLinkTarget(exe) == program; }, waits::kSucceedsMs);
    }
    // SIGKILL followed by a blocking waitpid; if running() already reaped the child, both calls
    // simply fail.
    ~RawChild()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Copies would kill and wait for the same pid twice.
    RawChild(const RawChild &) = delete;
    RawChild &operator=(const RawChild &) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

} // namespace

class TestProcessUtils : public QObject
{
    Q_OBJECT

private:
    // Holds the executable copies for the whole run; they are removed when the test object is
    // destroyed.
    QTemporaryDir programs_;
    // unique_ptr keeps each QProcess at a fixed address, so the pointers startCopy hands out stay
    // valid as the vector grows.
    std::vector<std::unique_ptr<QProcess>> started_;

    // Returns nullptr when the start fails; that QProcess is then dropped without being recorded.
    // The environment parameter lets the scope test start copies in a chosen scope.
    QProcess *startCopy(const QString &name,
                        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        const QString program = copyExecutable("/bin/sleep", programs_.path(), name);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(program, {"60"});
        if (!process->waitForStarted(waits::kSucceedsMs))
            return nullptr;
        started_.push_back(std::move(process));
        return started_.back().get();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(programs_.isValid());
        QVERIFY(QFile::exists("/bin/sleep"));
    }

    // Runs after every test function, failed ones included, so no sleep copy outlives the test
    // that started it.
    void cleanup()
    {
        for (const auto &process : started_) {
            process->kill();
            process->waitForFinished(waits::kSucceedsMs);
        }
        started_.clear();
    }

    void wideToAnsiCountsTheZero_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<unsigned>("size");
        QTest::addColumn<int>("result");
        // size counts the terminating zero: "hello" needs 6 and returns length 5; "hellos" needs
        // 7, so 6 gives -1; "" needs 1; a size of 0 never has room.
        QTest::newRow("fits") << "hello" << 6u << 5;
        QTest::newRow("one too long") << "hellos" << 6u << -1;
        QTest::newRow("empty") << "" << 1u << 0;
        QTest::newRow("no room") << "a" << 0u << -1;
    }

    void wideToAnsiCountsTheZero()
    {
        QFETCH(QString, text);
        QFETCH(unsigned, size);
        QFETCH(int, result);
        const std::wstring wide = text.toStdWString();
        char buffer[16];
        // Filling with 'X' lets a failed call be checked for not having written into buffer[0].
        std::fill(std::begin(buffer), std::end(buffer), 'X');
        QCOMPARE(wideToAnsi(wide.c_str(), buffer, size), result);
        if (result >= 0)
            QCOMPARE(QByteArray(buffer), text.toLatin1());
        else
            QCOMPARE(buffer[0], 'X');

        wchar_t back[16];
        back[0] = L'X';
        // Both narrow-to-wide calls must follow the same size rule; on success back[0] holds the
        // first character, which is L'\0' for the empty row.
        QCOMPARE(ansiToWide(text.toLatin1().constData(), back, size), result);
        QCOMPARE(ansiToWideN(text.toLatin1().constData(), back, int(size)), result);
        QCOMPARE(back[0], result >= 0 ? wide.c_str()[0] : L'X');
    }

    void wideCopies()
    {
        QCOMPARE(wideToQString(L"abc"), QString("abc"));
        QCOMPARE(wideToQString(L""), QString());
        QCOMPARE(wideLength(L"abcd"), size_t(4));
        char *copy = wideToAnsiCopy(L"abc");
        QCOMPARE(QByteArray(copy), QByteArray("abc"));
        std::free(copy);
        // Empty and null input both give a null pointer; a non-null result is released with
        // std::free.
        QVERIFY(!wideToAnsiCopy(L""));
        QVERIFY(!wideToAnsiCopy(nullptr));
    }

    void compareModuleName_data()
    {
        QTest::addColumn<bool>("hasModule");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QByteArray>("exe");
        QTest::addColumn<int>("result"); // -1, 0, or 1 for any other difference
        QTest::newRow("same") << true << "tovrin-driver.exe" << QByteArray("tovrin-driver.exe") << 0;
        QTest::newRow("case ignored") << true << "TOVRIN-Driver.EXE" << QByteArray("tovrin-driver.exe") << 0;
        QTest::newRow("different") << true << "tovrin-driver.exe" << QByteArray("tovrin-driver") << 1;
        QTest::newRow("no module") << false << "" << QByteArray("x") << -1;
        QTest::newRow("empty module") << true << "" << QByteArray("") << -1;
        // The two names are equal, yet -1 comes back, so names of this length are rejected
        // outright.
        QTest::newRow("module too long") << true << QString(1024, 'm') << QByteArray(1024, 'm') << -1;
    }

    void compareModuleName()
    {
        QFETCH(bool, hasModule);
        QFETCH(QString, module);
        QFETCH(QByteArray, exe);
        QFETCH(int, result);
        const std::wstring wide = module.toStdWString();
        const int compared = ::compareModuleName(hasModule ? wide.c_str() : nullptr, exe.constData());
        // For the "different" rows, any nonzero value other than -1 is accepted.
        QCOMPARE(result == 1 ? (compared != 0 && compared != -1) : compared == result, true);
        // A null exe name gives -1 whatever the module is.
        QCOMPARE(::compareModuleName(wide.c_str(), nullptr), -1);
    }

    // Names given with and without ".exe", in either case, against the
    // executable names of running copies.
    void countFollowsTheNameRule_data()
    {
        // In file and given, "@" stands for the stem and "@U" for the stem in upper case. Going by
        // the rows, a given name with no lowercase ".exe" anywhere in it gets ".exe" appended, and
        // it is then compared, case ignored, with the executable name, which counts as ending in
        // ".exe" only when it ends so in any case.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("given");
        QTest::addColumn<int>("count");
        QTest::newRow("plain") << "@" << "@" << 2;
        QTest::newRow("with .exe") << "@" << "@.exe" << 2;
        QTest::newRow("upper case") << "@" << "@U" << 2;
        QTest::newRow("upper .EXE gets .exe too") << "@" << "@U.EXE" << 0;
        QTest::newRow("prefix") << "@" << "tdrv" << 0;
        QTest::newRow("cut suffix") << "@" << "@.ex" << 0;
        QTest::newRow(".exe inside, no suffix added") << "@.exe.b" << "@.exe.b" << 0;
        QTest::newRow(".exe inside, spelled out") << "@.exe.b" << "@.exe.b.exe" << 2;
        QTest::newRow("file ending .EXE") << "@U.EXE" << "@.exe" << 2;
        QTest::newRow("file ending .EXE, given so") << "@U.EXE" << "@U.EXE" << 0;
    }

    void countFollowsTheNameRule()
    {
        QFETCH(QString, file);
        QFETCH(QString, given);
        const QString stem = uniqueStem();
        auto expand = [&](QString text) {
            return text.replace("@U", stem.toUpper()).replace("@", stem);
        };
        // Two copies of one file check that every match is counted, not just the first.
        QVERIFY(startCopy(expand(file)));
        QVERIFY(startCopy(expand(file)));
        const QByteArray name = expand(given).toLocal8Bit();
        // QTEST reads the expected value from the "count" column; the QFETCH after it reuses that
        // value for isProcessRunning.
        QTEST(countProcessesByName(name.constData()), "count");
        QFETCH(int, count);
        QCOMPARE(isProcessRunning(name.constData()), count > 0);
    }

    void callerCountsItself()
    {
        // Uses this binary's own file name, so at least the running test matches; a null name
        // finds nothing, and find returns 0.
        const QByteArray own = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit();
        QVERIFY(countProcessesByName(own.constData()) >= 1);
        QCOMPARE(countProcessesByName(nullptr), 0);
        QCOMPARE(findProcessByName(nullptr), qint64(0));
    }

    void killOneEndsTheFirst()
    {
        const QString stem = uniqueStem();
        QProcess *first = startCopy(stem);
        QProcess *second = startCopy(stem);
        QVERIFY(first && second);
        // A name that matches nothing gives -1.
        QCOMPARE(killProcessByName(qPrintable(uniqueStem())), -1);
        // The helpers are expected to act on the match with the lowest pid, which need not be the
        // copy started first.
        const qint64 firstPid = qMin(first->processId(), second->processId());
        QCOMPARE(findProcessByName(qPrintable(stem)), firstPid);
        QCOMPARE(killProcessByName(qPrintable(stem)), 0);
        QProcess *ended = first->processId() == firstPid ? first : second;
        QProcess *spared = ended == first ? second : first;
        QVERIFY(childprocess::waitForEnd(*ended, waits::kSucceedsMs));
        QCOMPARE(spared->state(), QProcess::Running);
        QCOMPARE(countProcessesByName(qPrintable(stem)), 1);
    }

    void killAllEndsEveryCopy()
    {
        const QString stem = uniqueStem();
        QProcess *copies[] = {startCopy(stem), startCopy(stem), startCopy(stem)};
        // A copy under a different name must not be reached by the kill.
        QProcess *other = startCopy(uniqueStem());
        killAllProcessesByName(qPrintable(stem));
        for (QProcess *copy : copies)
            QVERIFY(copy && childprocess::waitForEnd(*copy, waits::kSucceedsMs));
        QCOMPARE(countProcessesByName(qPrintable(stem)), 0);
        QCOMPARE(other->state(), QProcess::Running);
    }

    // With a scope set, only the copies started in it are counted and ended:
    // one test run never reaches the copies of another.
    void aScopeConfinesTheProcessesReached()
    {
        const QString stem = uniqueStem();
        // A unique scope value keeps other runs of this test out of the scope.
        const QByteArray scope = uniqueStem().toLatin1();
        QProcessEnvironment inScope = QProcessEnvironment::systemEnvironment();
        inScope.insert(QString::fromLatin1(platform::processScopeVariable), QString::fromLatin1(scope));
        QProcessEnvironment otherScope = inScope;
        otherScope.insert(QString::fromLatin1(platform::processScopeVariable), QStringLiteral("other"));
        QProcess *scoped = startCopy(stem, inScope);
        QProcess *unscoped = startCopy(stem);
        QProcess *elsewhere = startCopy(stem, otherScope);
        QVERIFY(scoped && unscoped && elsewhere);
        // While this process has no scope set, all three copies count, whatever their environment.
        QCOMPARE(countProcessesByName(qPrintable(stem)), 3);

        // Once set, only processes whose environment holds the same value are counted, found and
        // ended.
        qputenv(platform::processScopeVariable, scope);
        QCOMPARE(countProcessesByName(qPrintable(stem)), 1);
        QCOMPARE(findProcessByName(qPrintable(stem)), scoped->processId());
        killAllProcessesByName(qPrintable(stem));
        // Unset straight after the kill, so the checks below see the unscoped count again.
        qunsetenv(platform::processScopeVariable);
        QVERIFY(childprocess::waitForEnd(*scoped, waits::kSucceedsMs));
        QCOMPARE(unscoped->state(), QProcess::Running);
        QCOMPARE(elsewhere->state(), QProcess::Running);
        QCOMPARE(countProcessesByName(qPrintable(stem)), 2);
    }

    // A match that outlives its end request is ended by force once the
    // grace time is up, and the call returns only when it is gone.
    void killAllForcesASurvivor()
    {
        const QString stem = uniqueStem();
        // The survivor ignores SIGTERM, so only the forced end after the grace time (200 here) can
        // stop it.
        RawChild survivor(copyExecutable("/bin/sleep", programs_.path(), stem), ::getuid(), true);
        QProcess *plain = startCopy(stem);
        QVERIFY(plain);
        QCOMPARE(countProcessesByName(qPrintable(stem)), 2);
        killAllProcessesByName(qPrintable(stem), 200);
        // A count of zero on return shows that the call waited for the forced end.
        QCOMPARE(countProcessesByName(qPrintable(stem)), 0);
        // Its program is gone; the kernel makes it a zombie a moment later.
        TRY_VERIFY(!running(survivor.pid()));
        QVERIFY(childprocess::waitForEnd(*plain, waits::kSucceedsMs));
    }

    void otherUsersProcessesAreLeftAlone()
    {
        // Switching a child to another uid needs root.
        if (::getuid() != 0)
            SKIP_UNLESS_CI("starting a process as another user needs root");
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        // QTemporaryDir creates an owner-only folder; opening it up lets the other uid reach and
        // run the copy.
        QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                 | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                 | QFile::ExeOther);
        const QString stem = uniqueStem();
        RawChild foreign(copyExecutable("/bin/sleep", shared.path(), stem), 65534, false);
        QVERIFY(running(foreign.pid()));
        QProcess *own = startCopy(stem);
        QVERIFY(own);
        // The copy running as the other uid is neither counted nor found.
        QCOMPARE(countProcessesByName(qPrintable(stem)), 1);
        QCOMPARE(findProcessByName(qPrintable(stem)), own->processId());
        killAllProcessesByName(qPrintable(stem));
        QVERIFY(childprocess::waitForEnd(*own, waits::kSucceedsMs));
        // With its own copy ended, only the foreign copy is left, and it is out of reach, so -1
        // comes back.
        QCOMPARE(killProcessByName(qPrintable(stem)), -1);
        QVERIFY(running(foreign.pid()));
    }

    // A copy of this test ends every process of its own name: first the
    // others, started after it, then itself with exit code 0.
    void callerIsEndedLast()
    {
        // A separate folder holds the test binary copied under the stem, so its name matches the
        // sleep copies.
        QTemporaryDir own;
        QVERIFY(own.isValid());
        const QString stem = uniqueStem();
        QProcess caller;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildStemVariable, stem);
        caller.setProcessEnvironment(environment);
        // The argument selects endEveryCopyAsChild as the only test function in the child.
        caller.start(copyExecutable(QCoreApplication::applicationFilePath(), own.path(), stem),
                     {"endEveryCopyAsChild"});
        QVERIFY(caller.waitForStarted(waits::kSucceedsMs));
        // The others start after the caller; the child blocks on stdin until they exist.
        QProcess *others[] = {startCopy(stem), startCopy(stem)};
        QVERIFY(others[0] && others[1]);
        // The "go" line releases the child's getline; closing the channel ends its input.
        caller.write("go\n");
        caller.closeWriteChannel();
        QVERIFY(childprocess::waitForEnd(caller, waits::kSucceedsMs));
        // Exit code 0 is expected. If killAllProcessesByName returned instead of ending the
        // caller, _Exit(3) gives code 3, and the printed line appears in the failure message.
        const QString problem = childprocess::endProblem(caller, 0);
        QVERIFY2(problem.isEmpty(), qPrintable(problem + QString::fromLocal8Bit(caller.readAllStandardOutput())));
        for (QProcess *other : others)
            QVERIFY(childprocess::waitForEnd(*other, waits::kSucceedsMs));
    }

    // The caller's side of callerIsEndedLast; does nothing in a normal run.
    void endEveryCopyAsChild()
    {
        const QByteArray stem = qgetenv(kChildStemVariable);
        // In a normal run the variable is unset, so this test function is skipped.
        if (stem.isEmpty())
            QSKIP("runs only as the child of callerIsEndedLast");
        std::string line;
        std::getline(std::cin, line);
        killAllProcessesByName(stem.constData());
        std::cout << "killAllProcessesByName returned" << std::endl;
        // _Exit skips the test framework's own exit, so only ending by killAllProcessesByName can
        // yield code 0.
        std::_Exit(3);
    }
};

TOVRIN_TEST_MAIN(TestProcessUtils)
#include "tst_processutils.moc"
