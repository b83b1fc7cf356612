// The bridge of the built program under peers that hold connections without
// asking anything: 1,000 idle connections and 50 that each announce a frame
// of 64 MiB and then send its bytes one at a time (a new connection when the
// program closes one), while 10 peers list a cached folder, a new connection
// per call. The listers' calls are set against the same listers alone in the
// same run; the program's resident memory is read from /proc meanwhile.
//
// Then peers that ask and take nothing: 200 each ask for a 60 MiB block of a
// cached file and read none of the reply, while one peer lists the cached
// folder every 0.2 s. The program's private memory is read from /proc, and
// each listing's time is set against the same listing with no readers.
//
// Last, 300 peers that each send only a frame's head announcing 64 MiB, more
// than the program has places: a listing on a new connection is then timed
// (goal: within 1 s).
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
const int kHoggers = 200;
const qint32 kHogBlock = 60 * 1024 * 1024;
const int kListEveryMs = 200;
const double kListingGoalMs = 1000;
const int kStuckHeads = 300;
const double kStuckListingGoalMs = 1000;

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

// Milliseconds of one listing call; -1 when it failed.
double timedCall(quint16 port, const QByteArray &request, const QByteArray &expected)
{
    QByteArray reply;
    const auto start = Clock::now();
    if (!call(port, request, &reply) || reply != expected)
        return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Paced
{
    int calls = 0;
    int failed = 0;
    double slowestMs = 0;
};

// One listing every kListEveryMs for seconds.
Paced listEvery(quint16 port, const QByteArray &request, const QByteArray &expected, int seconds)
{
    Paced result;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const auto next = Clock::now() + std::chrono::milliseconds(kListEveryMs);
        const double ms = timedCall(port, request, expected);
        ++result.calls;
        result.failed += ms < 0 ? 1 : 0;
        result.slowestMs = qMax(result.slowestMs, ms);
        std::this_thread::sleep_until(next);
    }
    return result;
}

// kHoggers peers that each ask for a large block of the cached file and take
// nothing of the reply, while one peer lists every kListEveryMs. True when
// every listing came within the goal and the private memory stayed below it.
bool hogReaders(quint16 port, qint64 pid, const QString &bigFile, const QByteArray &request,
                const QByteArray &expected, int seconds)
{
    std::printf("%d peers each ask for a %d MiB block of a cached file and take nothing; a listing every %d ms\n",
                kHoggers, kHogBlock >> 20, kListEveryMs);
    const Paced alone = listEvery(port, request, expected, 2);
    const qint64 privateBefore = bench::privateKiB(pid);
    std::printf("  without readers: slowest listing %.1f ms; private memory %.1f MiB\n", alone.slowestMs,
                privateBefore / 1024.0);
    std::fflush(stdout);

    const QByteArray ask = wire::request(QStringLiteral("readFile|%1|0|%2").arg(kHogBlock).arg(bigFile));
    std::atomic<bool> stop{false};
    std::atomic<qint64> privateMax{0};
    std::thread sampler([&] {
        while (!stop) {
            privateMax = qMax(privateMax.load(), bench::privateKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::vector<int> readers;
    std::thread asking([&] {
        for (int i = 0; i < kHoggers; ++i) {
            const int fd = rawpeer::connectIdle(port);
            if (fd >= 0 && bench::sendAll(fd, ask.constData(), size_t(ask.size())))
                readers.push_back(fd);
        }
    });
    const Paced loaded = listEvery(port, request, expected, seconds);
    asking.join();
    stop = true;
    sampler.join();
    int stillOpen = 0;
    for (const int fd : readers) {
        stillOpen += rawpeer::closedFarEnd(fd) ? 0 : 1;
        ::close(fd);
    }
    std::printf("  with %zu readers (%d still connected at the end): %d listings, %d failed, slowest %.1f ms "
                "(goal: under %.0f ms)\n",
                readers.size(), stillOpen, loaded.calls, loaded.failed, loaded.slowestMs, kListingGoalMs);
    std::printf("  private memory at most %.1f MiB (goal: under %lld MiB)\n", privateMax / 1024.0,
                static_cast<long long>(kRssGoalKiB / 1024));
    return loaded.failed == 0 && loaded.slowestMs < kListingGoalMs && privateMax < kRssGoalKiB;
}

} // namespace

// Peers that announce the largest frame and send nothing more; then the
// time one listing on a new connection takes. True when within the goal.
bool stuckHeads(quint16 port, const QByteArray &request, const QByteArray &expected)
{
    QByteArray head(4, '\0');
    qToLittleEndian<qint32>(kAnnounced, head.data());
    std::vector<int> stuck;
    for (int i = 0; i < kStuckHeads; ++i) {
        const int fd = rawpeer::connectIdle(port);
        if (fd >= 0)
            rawpeer::sendAll(fd, head.constData(), size_t(head.size()));
        stuck.push_back(fd);
    }
    const auto start = Clock::now();
    QByteArray reply;
    const bool answered = call(port, request, &reply) && reply == expected;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    for (const int fd : stuck) {
        if (fd >= 0)
            ::close(fd);
    }
    std::printf("%d peers holding a 64 MiB frame's head: a new listing %s in %.0f ms (goal: within %.0f ms)\n",
                kStuckHeads, answered ? "answered" : "failed", ms, kStuckListingGoalMs);
    std::fflush(stdout);
    return answered && ms < kStuckListingGoalMs;
}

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
    // A cached file for the readers, in the program's cache of the stored login.
    const QString bigFile = SettingMg::instance()->fileDataDir() + QStringLiteral("/%1/%2/big.bin")
                                .arg(drivefixture::accountFor(server.url()).user_id)
                                .arg(kLib);
    QDir().mkpath(QFileInfo(bigFile).path());
    if (!bench::makeBigFile(bigFile, kHogBlock)) {
        std::fprintf(stderr, "the cached file could not be made\n");
        return 1;
    }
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
    std::fflush(stdout);

    const bool hogsServed = hogReaders(port, pid, drivefixture::drive("/My Repositories/Docs/big.bin"), request,
                                       expected, seconds);
    const bool headsGaveWay = stuckHeads(port, request, expected);
    driver.terminate();
    driver.waitForFinished(10000);
    return loaded.failed == 0 && rssMax < kRssGoalKiB && hogsServed && headsGaveWay ? 0 : 1;
}
