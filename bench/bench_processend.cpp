// How soon the built program ends after SIGTERM: logged in and idle, while a
// download trickles in (Qt's network thread busy), and while an upload's
// hash is stuck in a read that never returns (the end gives it up at its
// bound, TOVRIN_SHUTDOWN_BOUND_MS, 3 s by default). Each case runs a few
// rounds (5 unless the first argument gives another count) and prints the
// median and slowest time from the signal to the program's exit. The
// program starts in a private HOME with a stored login for the fake server
// (in a child process); it is $TOVRIN_DRIVER, or the build's own, and the
// stand-in for the stuck disk is $TOVRIN_READ_HOLD_LIB, or the build's own.
//
//   bench_processend [rounds]

#include "benchsupport.h"
#include "common/driverprocess.h"
#include "mgr/appmgr.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <vector>

namespace {

const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const char *const kCases[] = {"idle", "a download trickling in", "a hash stuck on its disk"};

QString drivePath(const QString &path)
{
    return QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}"
                          "\\My Repositories\\Docs")
           + path;
}

QString cachedPath(const QString &path)
{
    return SettingMg::instance()->fileDataDir() + QLatin1Char('/') + QString::number(drivefixture::kUserId)
           + QLatin1Char('/') + kLib + path;
}

// The work of a case under way in the program; false where it did not start.
bool startWork(int round, const QString &work)
{
    if (work == QLatin1String(kCases[0]))
        return true;
    if (work == QLatin1String(kCases[1]))
        return AppMgr::requestMsg("download|" + drivePath("/big.bin")) == "s_ok";
    const QString item = QStringLiteral("/held%1.bin").arg(round);
    const QByteArray content(200000, 'x');
    if (AppMgr::requestMsg("creatFile|" + drivePath(item) + "|32|0") != "s_ok"
        || AppMgr::requestWriteFile(content.constData(), quint64(content.size()), 0, drivePath(item))
               != content.size()
        || !QFile(cachedPath(item) + ".hold").open(QIODevice::WriteOnly)
        || AppMgr::requestMsg("upload|" + drivePath(item)) != "s_ok")
        return false;
    for (int i = 0; i < 200 && !QFile::exists(cachedPath(item) + ".held"); ++i)
        QThread::msleep(50);
    return QFile::exists(cachedPath(item) + ".held");
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
    bench::ServerProcess server(drivefixture::serverOptions(), [](FakeServer &s) {
        drivefixture::serveDocs(s, kLib);
        s.model().writeFile(kLib, QStringLiteral("/big.bin"), QByteArray(700000, 'b'));
        s.addFault(FaultRule::trickle(QStringLiteral("/transfer/down/"), 4096, 1000, FaultRule::Match::Prefix));
    });
    if (!server.port())
        return 1;
    QCoreApplication app(argc, argv);
    QString holdLib = qEnvironmentVariable("TOVRIN_READ_HOLD_LIB");
    if (holdLib.isEmpty())
        holdLib = QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/libtovrin_read_hold.so");
    qputenv("TOVRIN_READ_HOLD_LIB", QFile::encodeName(holdLib));

    for (const char *work : kCases) {
        std::vector<double> ms;
        for (int round = 0; round < rounds; ++round) {
            QProcessEnvironment extra;
            if (work == kCases[2]) {
                driverprocess::preload(&extra, "TOVRIN_READ_HOLD_LIB");
                extra.insert(QStringLiteral("TOVRIN_READ_HOLD"), cachedPath(QStringLiteral("/held%1.bin").arg(round)));
            }
            QProcess driver;
            if (!bench::startLoggedInDriver(driver, server.url(), 0, extra) || !startWork(round, work)) {
                std::fprintf(stderr, "%s: the work did not start\n", work);
                return 1;
            }
            QElapsedTimer clock;
            clock.start();
            ::kill(pid_t(driver.processId()), SIGTERM);
            driver.waitForFinished(60000);
            ms.push_back(clock.nsecsElapsed() / 1e6);
            if (driver.exitStatus() != QProcess::NormalExit || driver.exitCode() != 0)
                std::fprintf(stderr, "%s: the program ended with code %d\n", work, driver.exitCode());
        }
        std::printf("%-26s from SIGTERM to the end: median %.0f ms, slowest %.0f ms (%d rounds)\n", work,
                    bench::median(ms), *std::max_element(ms.begin(), ms.end()), rounds);
    }
    return 0;
}
