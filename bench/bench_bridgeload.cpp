// The bridge of the built program under peers that hold connections without
// asking anything: 1,000 idle connections and 50 that each announce a frame
// of 64 MiB and then send its bytes one at a time (a new connection when the
// program closes one), while 10 peers list a cached folder, a new connection
// per call. The listers' calls are set against the same listers alone in the
// same run; the program's resident memory is read from /proc meanwhile.
//
// The program starts with the descriptor limit of a desktop session (1024)
// in a private HOME with a stored login for the fake server (in a child
// process). It is $TOVRIN_DRIVER, or the build's own.
//
//   bench_bridgeload [seconds under load]

#include "benchsupport.h"
#include "bridgepeer.h"
#include "common/rawpeer.h"
#include "common/wirebytes.h"
#include "mgr/appmgr.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

using bench::call;
using Clock = std::chrono::steady_clock;

namespace {

const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const int kEntries = 200;
const int kIdle = 1000;
const int kTricklers = 50;
const int kListers = 10;
const qint32 kAnnounced = 64 * 1024 * 1024;
const int kTrickleMs = 200;
const qint64 kRssGoalKiB = 200 * 1024;

struct Listing
{
    long calls = 0;
    long failed = 0;
    double perSecond = 0;
};

// kListers peers listing without a pause for seconds; every reply must be the expected one.
Listing list(quint16 port, const QByteArray &request, const QByteArray &expected, int seconds)
{
    bench::Callers listers(kListers, port, request, expected);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    listers.stop();
    Listing result;
    result.calls = listers.calls();
    result.failed = listers.failed();
    result.perSecond = double(result.calls) / std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

// One peer that announces a large frame and sends its bytes one at a time,
// connecting again whenever the program closes its connection.
void trickle(quint16 port, const std::atomic<bool> &stop, std::atomic<long> &connections)
{
    QByteArray announce(4, '\0');
    qToLittleEndian<qint32>(kAnnounced, announce.data());
    const QByteArray body = wire::str(QStringLiteral("writeFile|%1|0|/x").arg(kAnnounced - 64));
    while (!stop) {
        const int fd = rawpeer::connectIdle(port);
        if (fd < 0)
            break;
        ++connections;
        bool open = bench::sendAll(fd, announce.constData(), size_t(announce.size()));
        for (int i = 0; open && !stop; i = (i + 1) % body.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kTrickleMs));
            open = !rawpeer::closedFarEnd(fd) && bench::sendAll(fd, body.constData() + i, 1);
        }
        ::close(fd);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 20;

    bench::ServerProcess server(drivefixture::serverOptions(), [](FakeServer &s) {
        drivefixture::serveDocs(s, kLib);
        for (int i = 0; i < kEntries; ++i)
            s.model().writeFile(kLib, QStringLiteral("/docs/file %1.txt").arg(i), "x");
    });
    if (!server.port())
        return 1;

    QCoreApplication app(argc, argv);
    // The program gets a desktop session's limit of open files.
    QProcess driver;
    const quint16 port = bench::startLoggedInDriver(driver, server.url(), 1024);
    if (!port)
        return 1;
    // This process needs more: each idle connection is a descriptor here too.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const qint64 pid = driver.processId();
    const QByteArray request = wire::request(QStringLiteral("getAllRepoFiles|%1|/docs").arg(kLib));
    QByteArray expected;
    int code = -1;
    if (!call(port, request, &expected)
        || int(AppMgr::unpackFileList(expected.mid(4), &code).size()) != kEntries || code != 0) {
        std::fprintf(stderr, "the first listing failed\n");
        return 1;
    }

    std::printf("%d listers, a new connection per call, a cached folder of %d entries\n", kListers, kEntries);
    const Listing alone = list(port, request, expected, 5);
    std::printf("  alone:      %ld calls, %ld failed, %.0f calls/s; resident %.1f MiB\n", alone.calls, alone.failed,
                alone.perSecond, bench::rssKiB(pid) / 1024.0);
    std::fflush(stdout);

    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i)
        idle.push_back(rawpeer::connectIdle(port));
    std::atomic<bool> stop{false};
    std::atomic<long> trickling{0};
    std::vector<std::thread> tricklers;
    for (int i = 0; i < kTricklers; ++i)
        tricklers.emplace_back([&] { trickle(port, stop, trickling); });
    std::atomic<qint64> rssMax{0};
    std::thread sampler([&] {
        while (!stop) {
            rssMax = qMax(rssMax.load(), bench::rssKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    const Listing loaded = list(port, request, expected, seconds);
    stop = true;
    for (std::thread &trickler : tricklers)
        trickler.join();
    sampler.join();
    int idleClosed = 0;
    for (const int fd : idle) {
        idleClosed += fd >= 0 && rawpeer::closedFarEnd(fd) ? 1 : 0;
        ::close(fd);
    }

    std::printf("  with %d idle connections (%d closed by the program) and %d tricklers (%ld connections):\n", kIdle,
                idleClosed, kTricklers, trickling.load());
    std::printf("  under load: %ld calls, %ld failed, %.0f calls/s\n", loaded.calls, loaded.failed, loaded.perSecond);
    std::printf("  ratio under load / alone: %.2f\n", loaded.perSecond / alone.perSecond);
    std::printf("  resident at most %.1f MiB (goal: under %lld MiB)\n", rssMax / 1024.0,
                static_cast<long long>(kRssGoalKiB / 1024));
    driver.terminate();
    driver.waitForFinished(10000);
    return loaded.failed == 0 && rssMax < kRssGoalKiB ? 0 : 1;
}
