/*
 * Checks qtMessageToGlib, which turns a Qt message into a glib log record. Each Qt type maps to a
 * glib level, the text is logged exactly as given, and the function also works once installed as
 * Qt's message handler. A fatal message is logged as critical before the process aborts. init
 * installs recordGlib on the default domain for every level before each test and cleanup removes
 * it, so records holds only what that test caused.
 */
#include "common/testmain.h"
#include "mgr/appmgr.h"

#include <csignal>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct GlibRecord
{
    int level;
    QString text;
};
QList<GlibRecord> records;

void recordGlib(const gchar *, GLogLevelFlags level, const gchar *message, gpointer)
{
    // Masking with G_LOG_LEVEL_MASK drops the fatal and recursion flags, so only the bare level is
    // compared.
    records.append({int(level & G_LOG_LEVEL_MASK), QString::fromLocal8Bit(message)});
}

// Writes "<level>:<text>" to the pipe whose write end is passed in.
void writeGlib(const gchar *, GLogLevelFlags level, const gchar *message, gpointer fd)
{
    const QByteArray line = QByteArray::number(int(level & G_LOG_LEVEL_MASK)) + ":" + message;
    // A failed write exits with 9 instead of aborting, so the parent sees a normal exit and the
    // test fails.
    if (write(GPOINTER_TO_INT(fd), line.constData(), size_t(line.size())) < 0)
        _exit(9);
}

// Includes the fatal and recursion flags so the handler also receives records that glib marks with
// them.
const GLogLevelFlags kAllLevels = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);

} // namespace

class TestQtMessageToGlib : public QObject
{
    Q_OBJECT
    guint m_handler = 0;

private slots:
    void init()
    {
        records.clear();
        m_handler = g_log_set_handler(nullptr, kAllLevels, recordGlib, nullptr);
    }
    void cleanup() { g_log_remove_handler(nullptr, m_handler); }

    void levels_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("level");
        QTest::newRow("debug") << int(QtDebugMsg) << int(G_LOG_LEVEL_DEBUG);
        // Info has no glib level of its own here and maps to debug.
        QTest::newRow("info") << int(QtInfoMsg) << int(G_LOG_LEVEL_DEBUG);
        QTest::newRow("warning") << int(QtWarningMsg) << int(G_LOG_LEVEL_WARNING);
        QTest::newRow("critical") << int(QtCriticalMsg) << int(G_LOG_LEVEL_CRITICAL);
    }

    void levels()
    {
        QFETCH(int, type);
        QFETCH(int, level);
        qtMessageToGlib(QtMsgType(type), QMessageLogContext(), "a line");
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().level, level);
        QCOMPARE(records.first().text, QStringLiteral("a line"));
    }

    void textIsNeverAFormat()
    {
        // Percent and placeholder sequences must come out unchanged, which holds only if the text
        // is never used as a format string.
        const QString text = "%s %n %x %% %1";
        qtMessageToGlib(QtWarningMsg, QMessageLogContext(), text);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().text, text);
    }

    void installedHandlerForwardsQtMessages()
    {
        const QtMessageHandler previous = qInstallMessageHandler(qtMessageToGlib);
        qDebug() << "through Qt";
        qInstallMessageHandler(previous);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().level, int(G_LOG_LEVEL_DEBUG));
        QCOMPARE(records.first().text, QStringLiteral("through Qt"));
    }

    void fatalIsLoggedAsCriticalThenAborts()
    {
        int fds[2];
        QCOMPARE(pipe(fds), 0);
        // The fatal case aborts the process, so it runs in a forked child that reports through a
        // pipe; _exit(0) is reached only if no abort happened.
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            g_log_set_handler(nullptr, kAllLevels, writeGlib, GINT_TO_POINTER(fds[1]));
            qtMessageToGlib(QtFatalMsg, QMessageLogContext(), "last words");
            _exit(0);
        }
        // The parent closes its own write end so read returns 0 once the child dies; otherwise the
        // loop would wait forever.
        close(fds[1]);
        QByteArray logged;
        char chunk[256];
        for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
            logged.append(chunk, int(n));
        close(fds[0]);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // The child must die by SIGABRT, not exit, and its one log line must carry the critical
        // level.
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGABRT);
        QCOMPARE(logged, QByteArray::number(int(G_LOG_LEVEL_CRITICAL)) + ":last words");
    }
};

TOVRIN_TEST_MAIN(TestQtMessageToGlib)
#include "tst_qtmessagetoglib.moc"
