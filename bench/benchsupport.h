#pragma once
// What the transfer benchmarks share: a private HOME, big files, a fake server
// in a child process (so that the client's memory is measured alone), the
// built program logged in to it, the peak memory of this process, and timing.

#include "common/drivefixture.h"
#include "common/driverprocess.h"
#include "common/processmemory.h"
#include "common/testmain.h"
#include "fakeserver.h"
#include "mgr/appmgr.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

// A private HOME, and the source tree's shared secrets unless TOVRIN_SOURCE_DIR names others.
// False when the HOME could not be made.
inline bool prepareEnvironment(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    testenv::useTemporaryHome(home);
    if (qEnvironmentVariableIsEmpty("TOVRIN_SOURCE_DIR"))
        qputenv("TOVRIN_SOURCE_DIR", TOVRIN_SOURCE_DIR_DEFAULT);
    return true;
}

// A "VmHWM"-style field of a /proc status file, in KiB; -1 when there is none.
inline qint64 statusKiB(const QString &statusFile, const QByteArray &field)
{
    QFile status(statusFile);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Peak resident memory of this process so far, in KiB.
inline qint64 peakRssKiB()
{
    return statusKiB(QStringLiteral("/proc/self/status"), "VmHWM");
}

// Resident memory of a process now, in KiB.
inline qint64 rssKiB(qint64 pid = 0)
{
    return statusKiB(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"), "VmRSS");
}

// size bytes of varied content, written in 1 MiB blocks.
inline bool makeBigFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (file.exists() && file.size() == size)
        return true;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, '\0');
    quint64 x = 88172645463325252ull;
    for (qint64 written = 0; written < size; written += block.size()) {
        for (int i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(block.data() + i, &x, 8);
        }
        const qint64 length = qMin<qint64>(block.size(), size - written);
        if (file.write(block.constData(), length) != length)
            return false;
    }
    return true;
}

using driverprocess::freePort;
using processmemory::privateKiB;

// The middle value; 0 when there is none.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// True once something listens on the port (within about 10 s).
inline bool listens(quint16 port)
{
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

inline double seconds(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e9;
}

// CPU time used so far by this process (its threads included) or by its
// ended children, in s: a busy machine inflates it less than the wall time.
inline double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of a process so far, in seconds; -1 when it is gone.
inline double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble(); // utime, stime
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

inline double mibPerSecond(qint64 bytes, double secs)
{
    return bytes / 1048576.0 / secs;
}

// Runs a program to its end; its exit code, -1 when it could not run.
inline int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(-1))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The built program ($TOVRIN_DRIVER, or the build's own) started offscreen in
// this process's HOME with the login a real login leaves behind for server,
// its bridge on a port of its own, and waited for until the login took
// effect. A descriptorLimit above 0 is the program's limit of open files;
// extra adds to the program's environment. The bridge port, or 0 when the
// program did not start.
inline quint16 startLoggedInDriver(QProcess &driver, const QUrl &server, rlim_t descriptorLimit = 0,
                                   const QProcessEnvironment &extra = QProcessEnvironment())
{
    QString program = qEnvironmentVariable("TOVRIN_DRIVER");
    if (program.isEmpty())
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/../tovrin-driver");
    Account account = drivefixture::accountFor(server);
    if (!configMsg::instance()->initDirsAndDb() || !configMsg::instance()->saveAccount(account))
        return 0;
    const quint16 port = freePort();
    SettingMg::instance()->setBridgePort(port);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(extra);
    driver.setProcessEnvironment(environment);
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The limit passes to the program as it starts; this process keeps its own.
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    rlimit limit = own;
    if (descriptorLimit > 0)
        limit.rlim_cur = qMin(own.rlim_cur, descriptorLimit);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    driver.start(program, QStringList());
    ::setrlimit(RLIMIT_NOFILE, &own);
    if (!driver.waitForStarted(10000) || !listens(port)) {
        std::fprintf(stderr, "%s did not start\n", qPrintable(program));
        return 0;
    }
    for (int i = 0; i < 100 && AppMgr::requestAllRepo(0).empty(); ++i)
        QThread::msleep(100);
    return port;
}

// A fake server in a child process, made before this process starts threads.
class ServerProcess
{
public:
    // setup prepares the server in the child before it listens.
    ServerProcess(const FakeServerOptions &options, const std::function<void(FakeServer &)> &setup)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(pipeFds[0]);
            FakeServer server(options);
            setup(server);
            const quint16 port = server.start();
            if (::write(pipeFds[1], &port, sizeof(port)) != sizeof(port))
                ::_exit(1);
            ::close(pipeFds[1]);
            ::pause(); // until the parent ends it
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        if (::read(pipeFds[0], &m_port, sizeof(m_port)) != sizeof(m_port))
            m_port = 0;
        ::close(pipeFds[0]);
    }

    ~ServerProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_pid; }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

private:
    pid_t m_pid = -1;
    quint16 m_port = 0;
};

} // namespace bench
