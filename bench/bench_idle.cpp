// The built program logged in and idle: it starts in a private HOME with a
// stored login for the fake server (in a child process), lists the drive once
// over the bridge, and is then left alone; its resident memory and its
// processor time are read from /proc over a minute (or the seconds the first
// argument gives). The program is $TOVRIN_DRIVER, or the build's own.
//
//   bench_idle [seconds]

#include "benchsupport.h"
#include "mgr/appmgr.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;

    bench::ServerProcess server(drivefixture::serverOptions(), [](FakeServer &s) {
        drivefixture::serveDocs(s, kLib);
        for (int i = 0; i < 200; ++i)
            s.model().writeFile(kLib, QStringLiteral("/docs/file %1.txt").arg(i), "x");
    });
    if (!server.port())
        return 1;

    QCoreApplication app(argc, argv);
    QProcess driver;
    if (!bench::startLoggedInDriver(driver, server.url()))
        return 1;
    const qint64 pid = driver.processId();
    int code = -1;
    const size_t listed = AppMgr::requestAllRepoFiles(kLib, QStringLiteral("/docs"), &code).size();
    std::printf("logged in, %zu entries listed (code %d); resident %lld KiB\n", listed, code,
                static_cast<long long>(bench::rssKiB(pid)));
    QThread::sleep(5); // the start's work settles

    const double cpuStart = bench::processCpuSeconds(pid);
    qint64 rssMax = 0;
    const double elapsed = bench::seconds([&] {
        for (int s = 0; s < seconds; s += 5) {
            QThread::sleep(5);
            rssMax = qMax(rssMax, bench::rssKiB(pid));
        }
    });
    const double cpu = bench::processCpuSeconds(pid) - cpuStart;
    std::printf("idle for %.0f s: resident at most %.1f MiB, %.3f %% of one core (%.3f s of processor time)\n",
                elapsed, rssMax / 1024.0, 100.0 * cpu / elapsed, cpu);
    driver.terminate();
    driver.waitForFinished(10000);
    return driver.exitCode();
}
