/*
 * Tests the applet's GLib log sink, which writes each accepted line to a per-day file under the
 * "logs" folder of a configuration folder, with the level filter and the retention days read from
 * that folder's log.conf. Each test starts a fresh sink with startSink, and most tests swap the
 * sink's clock for fakeClock through applet_log_set_clock so that dates and the 600-second sweep
 * interval can be stepped exactly. Output is read back from all day files together, so checks do
 * not depend on the date. One test runs a copy of this binary as a child process, through
 * logWhileExiting, to show that a line logged from an atexit handler still arrives.
 */
#include "common/child-process.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "utils/log.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

// Read by fakeClock; the tests set it before each line to fix the time the sink sees.
time_t g_fakeNow = 0;
time_t fakeClock()
{
    return g_fakeNow;
}

// Builds a time_t from local wall-clock fields, so file names and line stamps come out as written
// regardless of the time zone.
time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies on that date, instead of shifting the
    // hour by one.
    parts.tm_isdst = -1;
    return mktime(&parts);
}

// Expected day file name for a time, built from the local date, for example
// "drive-2030-01-15.log".
QString dayFileName(time_t when)
{
    tm local;
    localtime_r(&when, &local);
    return QString::asprintf("drive-%04d-%02d-%02d.log", local.tm_year + 1900, local.tm_mon + 1,
                             local.tm_mday);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates first, so an existing file ends up with exactly the given content.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(content) == content.size();
}

// Sets both the access and modification times to the same value.
bool setModified(const QString &path, time_t when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    // AT_SYMLINK_NOFOLLOW changes a link's own times, which retention needs for link.log, rather
    // than those of its target.
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times,
                     AT_SYMLINK_NOFOLLOW) == 0;
}

// Everything the sink wrote, whatever the date.
QByteArray allLogs(const QString &logsDir)
{
    QByteArray content;
    // The name order puts date-named files in date order, so lines spanning midnight concatenate
    // in time order.
    const QStringList names = QDir(logsDir).entryList({"drive-*.log"}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        content += readFile(logsDir + QLatin1Char('/') + name);
    return content;
}

// A sentinel conf value telling startSink to write no log.conf at all.
const QByteArray kMissing("<no log.conf>");

// A copy of this test that finds it set logs into that folder while it exits.
const char kExitChildVariable[] = "TOVRIN_LOG_EXIT_CHILD";

void logAtExit()
{
    applet_log(nullptr, G_LOG_LEVEL_WARNING, "logged at exit", nullptr);
}

// The exit handler is set up before the sink is first used: it runs after
// everything made since is gone, as a thread that outlives main may log.
int logWhileExiting(int, char **)
{
    // atexit handlers run in reverse order of registration, so this one runs after any handler
    // that applet_log_init registers.
    std::atexit(logAtExit);
    // The child gets its configuration folder from the environment variable set by the parent
    // test.
    applet_log_init(qgetenv(kExitChildVariable).constData());
    return 0;
}

} // namespace

class TestLog : public QObject
{
    Q_OBJECT
private:
    // Replaced by each startSink call, which deletes the previous test's folder.
    std::unique_ptr<QTemporaryDir> m_config;

    QString logsDir() const { return m_config->filePath("logs"); }

    // A fresh configuration folder with the given log.conf, and the sink on it.
    bool startSink(const QByteArray &conf)
    {
        m_config.reset(new QTemporaryDir);
        if (!m_config->isValid())
            return false;
        // An empty conf still writes an empty log.conf; only kMissing leaves the file out.
        if (conf != kMissing && !writeFile(m_config->filePath("log.conf"), conf))
            return false;
        return applet_log_init(QFile::encodeName(m_config->path()).constData()) == 0;
    }

private slots:
    // Clears any fake clock left by an earlier test; cleanupTestCase does the same after the last
    // one.
    void init() { applet_log_set_clock(nullptr); }
    void cleanupTestCase() { applet_log_set_clock(nullptr); }

    void linesGoToTheFileOfTheirLocalDate()
    {
        QVERIFY(startSink("[Log]\nLOG_LEVEL = DEBUG\nKEEP_DAYS = 7\n"));
        QVERIFY(QFileInfo(logsDir()).isDir());
        applet_log_set_clock(fakeClock);
        // One second before midnight, so adding 1 moves the next line into the following day's
        // file.
        g_fakeNow = localTime(2030, 1, 15, 23, 59, 59);
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "before midnight");
        g_log("Nubri", G_LOG_LEVEL_DEBUG, "%s", "second domain");
        // An empty message writes no line: the expected file holds only two lines.
        g_log(nullptr, G_LOG_LEVEL_INFO, "%s", "");
        g_fakeNow += 1;
        // The message's own trailing newline is not doubled in the file.
        g_log(nullptr, G_LOG_LEVEL_DEBUG, "%s", "after midnight\n");

        const QString first = logsDir() + "/drive-2030-01-15.log";
        // Each line starts "[MM/DD/YY HH:MM:SS] " and keeps no level or domain name.
        QCOMPARE(readFile(first), QByteArray("[01/15/30 23:59:59] before midnight\n"
                                             "[01/15/30 23:59:59] second domain\n"));
        QCOMPARE(readFile(logsDir() + "/drive-2030-01-16.log"),
                 QByteArray("[01/16/30 00:00:00] after midnight\n"));
        struct stat info;
        QCOMPARE(stat(QFile::encodeName(first).constData(), &info), 0);
        // Day files are readable and writable by the owner only.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(QDir(logsDir()).entryList(QDir::Files).size(), 2);
    }

    // The day's file stays open between lines; one removed meanwhile is made
    // again within a second, never written on unseen.
    void removedDayFileIsMadeAgain()
    {
        QVERIFY(startSink("[Log]\nLOG_LEVEL = DEBUG\n"));
        applet_log_set_clock(fakeClock);
        g_fakeNow = localTime(2030, 3, 1, 12, 0, 0);
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "first");
        const QString path = logsDir() + "/drive-2030-03-01.log";
        // The sink has written "first" to this file and still holds it open.
        QVERIFY(QFile::remove(path));
        g_fakeNow += 1;
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "second");
        // The recreated file holds only the new line, since "first" went away with the removed
        // file.
        QCOMPARE(readFile(path), QByteArray("[03/01/30 12:00:01] second\n"));
        struct stat info;
        QCOMPARE(stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    // Each row lists the levels that should reach the file; the default with no usable setting is
    // ERROR, CRITICAL and WARNING.
    void levelFilter_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<QStringList>("written");
        const QStringList upToWarning{"ERROR", "CRITICAL", "WARNING"};
        QTest::newRow("no log.conf") << kMissing << upToWarning;
        QTest::newRow("DEBUG") << QByteArray("[Log]\nLOG_LEVEL = DEBUG\n")
                               << QStringList{"ERROR", "CRITICAL", "WARNING", "MESSAGE", "INFO",
                                              "DEBUG"};
        QTest::newRow("WARNING") << QByteArray("[Log]\nLOG_LEVEL = WARNING\n") << upToWarning;
        QTest::newRow("INFO") << QByteArray("[Log]\nLOG_LEVEL=INFO\n")
                              << QStringList{"ERROR", "CRITICAL", "WARNING", "MESSAGE", "INFO"};
        // ERROR is the strictest level, and the fatal error still gets through it.
        QTest::newRow("ERROR keeps fatal errors") << QByteArray("[Log]\nLOG_LEVEL = ERROR\n")
                                                  << QStringList{"ERROR"};
        // Only exact upper-case level words are accepted, and anything else falls back to the
        // default.
        QTest::newRow("lower case not recognised") << QByteArray("[Log]\nLOG_LEVEL = debug\n")
                                                   << upToWarning;
        QTest::newRow("unknown word") << QByteArray("[Log]\nLOG_LEVEL = LOUD\n") << upToWarning;
        // A key outside the [Log] group, or a file that does not parse, is ignored.
        QTest::newRow("outside the group") << QByteArray("LOG_LEVEL = DEBUG\n") << upToWarning;
        QTest::newRow("malformed") << QByteArray("[Log\nLOG_LEVEL = DEBUG\n") << upToWarning;
    }
    void levelFilter()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QStringList, written);
        // Each row starts its own sink with its conf.
        QVERIFY(startSink(conf));
        // As GLib passes them: g_error always carries the fatal flag.
        const QList<QPair<int, const char *>> levels{
            {G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL, "ERROR"}, {G_LOG_LEVEL_CRITICAL, "CRITICAL"},
            {G_LOG_LEVEL_WARNING, "WARNING"},                {G_LOG_LEVEL_MESSAGE, "MESSAGE"},
            {G_LOG_LEVEL_INFO, "INFO"},                      {G_LOG_LEVEL_DEBUG, "DEBUG"}};
        // Calls the handler directly with each level's name as the message, in the order the
        // expected list uses.
        for (const auto &level : levels)
            applet_log(nullptr, GLogLevelFlags(level.first), level.second, nullptr);
        QStringList found;
        const QList<QByteArray> lines = allLogs(logsDir()).split('\n');
        // mid(20) strips the 20-byte time prefix, leaving the level name written as the message.
        for (const QByteArray &line : lines) {
            if (!line.isEmpty())
                found << QString::fromLatin1(line.mid(20));
        }
        QCOMPARE(found, written);
    }

    // Lines with no domain and with the "Nubri" domain are written; other domains are not handled
    // at all.
    void otherDomainsAreNotHandled()
    {
        QVERIFY(startSink("[Log]\nLOG_LEVEL = DEBUG\n"));
        g_log(nullptr, G_LOG_LEVEL_DEBUG, "%s", "default");
        g_log("Nubri", G_LOG_LEVEL_DEBUG, "%s", "nubri");
        g_log("Elsewhere", G_LOG_LEVEL_DEBUG, "%s", "elsewhere");
        const QByteArray content = allLogs(logsDir());
        QVERIFY(content.contains("] default\n"));
        QVERIFY(content.contains("] nubri\n"));
        QVERIFY(!content.contains("elsewhere"));
    }

    void longLinesAreCut_data()
    {
        QTest::addColumn<int>("messageLength");
        QTest::addColumn<bool>("endsLine");
        // The prefix takes 20 bytes; the line end counts within the 10239.
        QTest::newRow("fits with line end") << 10218 << true;
        // 20 + 10219 + 1 = 10240 is one over, so the line is cut and its last byte is an 'x', not
        // the newline.
        QTest::newRow("one byte more") << 10219 << false;
        QTest::newRow("20000 bytes") << 20000 << false;
    }
    void longLinesAreCut()
    {
        QFETCH(int, messageLength);
        QFETCH(bool, endsLine);
        QVERIFY(startSink(kMissing));
        const QByteArray message(messageLength, 'x');
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", message.constData());
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "next");
        const QByteArray content = allLogs(logsDir());
        // Expected size of the first line: prefix, message and newline, capped at MAX_LOG_BUF_SIZE
        // - 1.
        const int firstLength = qMin(20 + messageLength + 1, MAX_LOG_BUF_SIZE - 1);
        // 25 is the "next" line: 20 bytes of prefix, 4 of text and its newline.
        QCOMPARE(content.size(), firstLength + 25);
        QCOMPARE(content.at(firstLength - 1) == '\n', endsLine);
        // A cut line has no newline of its own, so only the "next" line ends in one.
        QCOMPARE(content.count('\n'), endsLine ? 2 : 1);
        QVERIFY(content.mid(firstLength).endsWith("] next\n"));
    }

    // KEEP_DAYS must be a positive number for the sweep to remove anything; without a log.conf it
    // is 7.
    void retention_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<bool>("sweeps");
        QTest::newRow("seven days") << QByteArray("[Log]\nKEEP_DAYS = 7\n") << true;
        QTest::newRow("no log.conf means seven") << kMissing << true;
        QTest::newRow("zero keeps all") << QByteArray("[Log]\nKEEP_DAYS = 0\n") << false;
        QTest::newRow("negative keeps all") << QByteArray("[Log]\nKEEP_DAYS = -3\n") << false;
        QTest::newRow("not a number keeps all") << QByteArray("[Log]\nKEEP_DAYS = week\n") << false;
        QTest::newRow("malformed keeps all") << QByteArray("[Log\nKEEP_DAYS = 7\n") << false;
    }
    void retention()
    {
        QFETCH(QByteArray, conf);
        QFETCH(bool, sweeps);
        QVERIFY(startSink(conf));
        const time_t start = time(nullptr);
        // Eight days old, older than the seven days kept; recent.log is set to six days, within
        // them.
        const time_t old = start - 8 * 86400;
        const QString outside = m_config->filePath("outside.log");
        QVERIFY(writeFile(outside, "keep"));
        QVERIFY(setModified(outside, old));
        // Only anything.log is an old regular file with the exact ".log" suffix; the others test
        // the suffix's case, another suffix, a folder and a symbolic link.
        for (const char *name : {"anything.log", "recent.log", "upper.LOG", "notes.txt"})
            QVERIFY(writeFile(logsDir() + "/" + name, "x"));
        QVERIFY(QDir(logsDir()).mkdir("folder.log"));
        // The link points outside the logs folder at a file whose own time is also old.
        QVERIFY(QFile::link(outside, logsDir() + "/link.log"));
        for (const char *name : {"anything.log", "upper.LOG", "notes.txt", "folder.log", "link.log"})
            QVERIFY(setModified(logsDir() + "/" + name, old));
        QVERIFY(setModified(logsDir() + "/recent.log", start - 6 * 86400));

        applet_log_set_clock(fakeClock);
        g_fakeNow = start;
        // The first line starts the sweep clock and sweeps nothing.
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "first line starts the clock");
        g_fakeNow = start + 599;
        // 599 seconds is one short of the interval, so nothing is removed yet.
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "too early");
        QVERIFY(QFile::exists(logsDir() + "/anything.log"));
        g_fakeNow = start + 600;
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "sweeps");

        // At exactly 600 seconds the sweep runs where retention applies.
        QCOMPARE(QFile::exists(logsDir() + "/anything.log"), !sweeps);
        for (const char *name : {"recent.log", "upper.LOG", "notes.txt", "folder.log"})
            QVERIFY2(QFileInfo::exists(logsDir() + "/" + name), name);
        // The link is kept as a link, and its target's content is left unchanged.
        QVERIFY(QFileInfo(logsDir() + "/link.log").isSymLink());
        QCOMPARE(readFile(outside), QByteArray("keep"));
        // The current day file survives the sweep it triggered.
        QVERIFY(QFile::exists(logsDir() + "/" + dayFileName(start)));
    }

    // KEEP_DAYS = 1, so late.log, two days old, is expired from the moment it is made.
    void sweepRunsAtMostOnceIn600Seconds()
    {
        QVERIFY(startSink("[Log]\nKEEP_DAYS = 1\n"));
        const time_t start = time(nullptr);
        applet_log_set_clock(fakeClock);
        g_fakeNow = start;
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "starts the clock");
        g_fakeNow = start + 600;
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "sweeps an empty folder");

        const QString late = logsDir() + "/late.log";
        QVERIFY(writeFile(late, "x"));
        QVERIFY(setModified(late, start - 2 * 86400));
        // 599 seconds after the sweep at start + 600, so late.log is still left.
        g_fakeNow = start + 1199;
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "within 600 seconds of the last sweep");
        QVERIFY(QFile::exists(late));
        g_fakeNow = start + 1200;
        // 600 seconds after the last sweep, a direct call removes the file.
        remove_expired_logs();
        QVERIFY(!QFile::exists(late));
    }

    // 8 threads each log 300 lines of about 3000 bytes, so writes would interleave if lines were
    // not kept whole.
    void concurrentLinesStayWhole()
    {
        QVERIFY(startSink(kMissing));
        const int threads = 8;
        const int linesEach = 300;
        const QByteArray payload(3000, 'p');
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t, &payload] {
                for (int n = 0; n < linesEach; ++n)
                    g_log(nullptr, G_LOG_LEVEL_WARNING, "t%d n%d %s", t, n, payload.constData());
            });
        }
        for (std::thread &worker : workers)
            worker.join();

        const QRegularExpression form(
            QStringLiteral("^\\[\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\] t(\\d) n(\\d+) p{3000}$"));
        QSet<QString> seen;
        QList<QByteArray> lines = allLogs(logsDir()).split('\n');
        // The content ends in a newline, so the split leaves one empty last item.
        QCOMPARE(lines.takeLast(), QByteArray());
        for (const QByteArray &line : lines) {
            const QRegularExpressionMatch match = form.match(QString::fromLatin1(line));
            QVERIFY2(match.hasMatch(), line.left(60).constData());
            seen.insert(match.captured(1) + '/' + match.captured(2));
        }
        // Every line matched the full form, and all 2400 thread and line pairs were seen once, so
        // no line was split, merged or lost.
        QCOMPARE(lines.size(), threads * linesEach);
        QCOMPARE(seen.size(), threads * linesEach);
    }

    // make_log_dir returns 0 when the folder exists afterwards and -1 on failure.
    void makeLogDir_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("made");
        QTest::newRow("nested") << "a/b/c" << 0 << "a/b/c";
        QTest::newRow("trailing separators") << "d/e//" << 0 << "d/e";
        QTest::newRow("existing") << "." << 0 << ".";
        // An ordinary file in the way makes creation fail.
        QTest::newRow("under a file") << "file/sub" << -1 << QString();
    }
    void makeLogDir()
    {
        QFETCH(QString, path);
        QFETCH(int, result);
        QFETCH(QString, made);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("file"), "x"));
        QCOMPARE(make_log_dir(QFile::encodeName(dir.filePath(path)).constData()), result);
        if (!made.isEmpty())
            QVERIFY(QFileInfo(dir.filePath(made)).isDir());
    }

    // With "logs" as a regular file the day file cannot open; initialisation still reports
    // success.
    void unwritableFolderLosesLinesQuietly()
    {
        m_config.reset(new QTemporaryDir);
        QVERIFY(writeFile(m_config->filePath("logs"), "not a folder"));
        QCOMPARE(applet_log_init(QFile::encodeName(m_config->path()).constData()), 0);
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "lost");
        QVERIFY(QFileInfo(logsDir()).isFile());
        // The blocking file is neither replaced nor appended to.
        QCOMPARE(readFile(logsDir()), QByteArray("not a folder"));
    }

    // A line that goes to the terminal instead, as it does where no day
    // file opens, carries none of the control characters of text from the
    // server.
    void linesShownInsteadHoldNoControlCharacters()
    {
        m_config.reset(new QTemporaryDir);
        QVERIFY(writeFile(m_config->filePath("logs"), "not a folder"));
        QCOMPARE(applet_log_init(QFile::encodeName(m_config->path()).constData()), 0);
        const QString shownPath = m_config->filePath("shown");
        // Flushing first keeps earlier buffered output out of the capture file.
        std::fflush(stdout);
        // The original stdout is kept so it can be restored after the capture.
        const int saved = ::dup(STDOUT_FILENO);
        const int shown = ::open(QFile::encodeName(shownPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // From here, anything written to stdout goes to the capture file.
        QVERIFY(saved >= 0 && shown >= 0 && ::dup2(shown, STDOUT_FILENO) >= 0);
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", "library \x1b]0;title\x07\x1b[2Jname\r\tend \xc2\x9b" "31m\x7f\xc3\xa4");
        // Flushes the line into the capture file before stdout is put back.
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(shown);
        const QByteArray line = readFile(shownPath);
        // Escape, bell, carriage return, tab, DEL and the two-byte C1 character are dropped, while
        // printable text and the two-byte UTF-8 letter stay.
        QVERIFY2(line.endsWith("library ]0;title[2Jnameend 31m\xc3\xa4\n"), line.constData());
    }

    // Runs this binary again with the variable set, so the child takes the logWhileExiting path
    // and logs from its atexit handler.
    void lineLoggedWhileTheProcessExitsArrives()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kExitChildVariable, config.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(childprocess::waitForEnd(child, waits::kSucceedsMs));
        // An empty problem means the child ended normally with exit code 0.
        const QString problem = childprocess::endProblem(child, 0);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The child's line must be in the day file under the folder the parent gave it.
        QVERIFY(allLogs(config.filePath("logs")).contains("logged at exit"));
    }
};

// Runs logWhileExiting instead of the tests when kExitChildVariable is set.
TOVRIN_TEST_MAIN_WITH_CHILD(TestLog, kExitChildVariable, logWhileExiting)
#include "tst_log.moc"
