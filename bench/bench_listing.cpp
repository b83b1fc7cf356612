// Cached folder listings over the bridge, as the shell extension asks for
// them: a new connection per call, a folder of 1000 entries from the fake
// server, already in the listing cache. Each figure is set against a bare TCP
// server in the same run that answers the same request with the same reply
// bytes from one thread, as the bridge does.
//
// Then the peers list without a pause for a while (a minute by default),
// every call's reply checked, the resident memory sampled every 10 s.
//
//   bench_listing [calls] [peers] [calls per peer] [soak seconds]

#include "benchsupport.h"
#include "bridgepeer.h"
#include "common/wirebytes.h"
#include "mgr/appmgr.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

using namespace drivefixture;
using bench::BareServer;
using bench::call;
using Clock = std::chrono::steady_clock;

namespace {

const QString kLibrary = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const int kEntries = 1000;

struct Figures
{
    double median = 0;
    double p90 = 0;
    double max = 0;
    double mean = 0;
    double perSecond = 0;
    int failed = 0;
};

// Latencies in milliseconds of calls made by `peers` threads at once, each
// making `calls` calls one after another.
Figures measure(quint16 port, const QByteArray &request, int peers, int calls)
{
    auto latencies = std::vector<std::vector<double>>(size_t(peers));
    std::atomic<int> failed{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < peers; ++p) {
        threads.emplace_back([&, p] {
            while (!go)
                std::this_thread::yield();
            QByteArray reply;
            for (int i = 0; i < calls; ++i) {
                const auto start = Clock::now();
                if (!call(port, request, &reply))
                    ++failed;
                latencies[size_t(p)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    }
    const auto start = Clock::now();
    go = true;
    for (std::thread &thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> all;
    for (const auto &one : latencies)
        all.insert(all.end(), one.begin(), one.end());
    std::sort(all.begin(), all.end());
    Figures figures;
    figures.median = all[all.size() / 2];
    figures.p90 = all[all.size() * 9 / 10];
    figures.max = all.back();
    figures.mean = std::accumulate(all.begin(), all.end(), 0.0) / double(all.size());
    figures.perSecond = double(all.size()) / seconds;
    figures.failed = failed;
    return figures;
}

void report(const char *what, const Figures &bridge, const Figures &bare)
{
    std::printf("%s\n", what);
    std::printf("  bridge:   median %.3f ms, p90 %.3f ms, max %.3f ms, mean %.3f ms, %.0f listings/s%s\n",
                bridge.median, bridge.p90, bridge.max, bridge.mean, bridge.perSecond,
                bridge.failed ? " (calls failed!)" : "");
    std::printf("  bare TCP: median %.3f ms, p90 %.3f ms, max %.3f ms, mean %.3f ms, %.0f replies/s%s\n", bare.median,
                bare.p90, bare.max, bare.mean, bare.perSecond, bare.failed ? " (calls failed!)" : "");
    std::printf("  ratio bridge / bare TCP: median %.1f, throughput %.2f\n", bridge.median / bare.median,
                bridge.perSecond / bare.perSecond);
}

// peers list without a pause for seconds; every reply must be the expected one.
void soak(quint16 port, const QByteArray &request, const QByteArray &expected, int peers, int seconds)
{
    std::printf("%d peers listing without a pause for %d s\n", peers, seconds);
    bench::Callers callers(peers, port, request, expected);
    const qint64 rssStart = bench::rssKiB();
    for (int elapsed = 10; elapsed <= seconds; elapsed += 10) {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::printf("  after %3d s: %8ld listings, %ld failed, resident %lld KiB\n", elapsed, callers.calls(),
                    callers.failed(), static_cast<long long>(bench::rssKiB()));
        std::fflush(stdout);
    }
    callers.stop();
    std::printf("  resident at the start %lld KiB, at the end %lld KiB; %ld of %ld calls failed\n",
                static_cast<long long>(rssStart), static_cast<long long>(bench::rssKiB()), callers.failed(),
                callers.calls());
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int calls = arguments.value(1, QStringLiteral("2000")).toInt();
    const int peers = arguments.value(2, QStringLiteral("100")).toInt();
    const int callsPerPeer = arguments.value(3, QStringLiteral("20")).toInt();
    const int soakSeconds = arguments.value(4, QStringLiteral("60")).toInt();

    // As at a normal start: hooks, configuration folder, the file log.
    AppMgr::instance()->init();
    DriveFixture fixture;
    fixture.server->model().addLibrary(library(kLibrary, "Docs"));
    for (int i = 0; i < kEntries; ++i)
        fixture.server->model().writeFile(kLibrary, QStringLiteral("/big/file %1.txt").arg(i, 4, 10, QChar('0')),
                                          "x", 1600000000 + i);
    if (!fixture.login(1) || !AppMgr::instance()->socketRunning(0)) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    const quint16 bridgePort = AppMgr::instance()->serverPort();
    const QByteArray request = wire::request(QStringLiteral("getAllRepoFiles|%1|/big").arg(kLibrary));

    int exitCode = 0;
    std::thread driver([&] {
        QByteArray reply;
        // The first call fills the listing cache from the fake server.
        if (!call(bridgePort, request, &reply) || AppMgr::unpackFileList(reply.mid(4), nullptr).size() != kEntries) {
            std::fprintf(stderr, "the first listing failed\n");
            exitCode = 1;
        } else {
            BareServer bare(reply);
            std::printf("cached listing of %d entries, %d reply bytes, a new connection per call\n", kEntries,
                        reply.size());
            measure(bridgePort, request, 1, 100); // warm-up
            measure(bare.port(), request, 1, 100);
            report(qPrintable(QStringLiteral("one peer, %1 calls").arg(calls)), measure(bridgePort, request, 1, calls),
                   measure(bare.port(), request, 1, calls));
            report(qPrintable(QStringLiteral("%1 peers at once, %2 calls each").arg(peers).arg(callsPerPeer)),
                   measure(bridgePort, request, peers, callsPerPeer), measure(bare.port(), request, peers, callsPerPeer));
            if (soakSeconds > 0)
                soak(bridgePort, request, reply, peers, soakSeconds);
        }
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();
    return exitCode;
}
