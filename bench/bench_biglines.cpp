// Command lines that grow, against the built program: a move of 20,000
// sources out of a cached folder (three of them on the server), and the
// status of a path 1,000,000 folders deep. Each is timed from its frame's
// sending to its answer, while another peer lists a cached folder every
// 20 ms; that peer's slowest listing meanwhile is the figure with a goal
// (within 1 s).
//
// The program runs in a private HOME with a stored login for the fake server
// (in a child process). It is $TOVRIN_DRIVER, or the build's own.
//
//   bench_biglines

#include "benchsupport.h"
#include "bridgepeer.h"
#include "common/rawpeer.h"
#include "common/wirebytes.h"
#include "mgr/appmgr.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using bench::call;
using Clock = std::chrono::steady_clock;

namespace {

const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const int kSources = 20000;
const int kOnServer = 3;
const int kDepth = 1000000;
const int kListEveryMs = 20;
const double kListingGoalMs = 1000;

struct Timed
{
    bool answered = false;
    QByteArray reply;
    double ms = 0;
    double slowestListingMs = 0;
    int listings = 0;
    int failedListings = 0;
};

// Sends the request, and lists meanwhile until its answer came.
Timed whileListing(quint16 port, const QByteArray &request, const QByteArray &listing, const QByteArray &listed)
{
    Timed timed;
    std::atomic<bool> stop{false};
    std::thread lister([&] {
        while (!stop) {
            const auto start = Clock::now();
            QByteArray reply;
            const bool ok = call(port, listing, &reply) && reply == listed;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            ++timed.listings;
            timed.failedListings += ok ? 0 : 1;
            timed.slowestListingMs = qMax(timed.slowestListingMs, ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(kListEveryMs));
        }
    });
    const auto start = Clock::now();
    timed.answered = call(port, request, &timed.reply);
    timed.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    stop = true;
    lister.join();
    return timed;
}

bool report(const char *what, const Timed &timed, const QByteArray &expected)
{
    const bool right = timed.answered && timed.reply == expected;
    std::printf("%s: %s in %.0f ms; meanwhile %d listings, %d failed, slowest %.1f ms (goal: within %.0f ms)\n", what,
                right ? "answered" : "WRONG ANSWER", timed.ms, timed.listings, timed.failedListings,
                timed.slowestListingMs, kListingGoalMs);
    std::fflush(stdout);
    return right && timed.failedListings == 0 && timed.slowestListingMs < kListingGoalMs;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    bench::ServerProcess server(drivefixture::serverOptions(), [](FakeServer &s) {
        drivefixture::serveDocs(s, kLib);
        for (int i = 0; i < kOnServer; ++i)
            s.model().writeFile(kLib, QStringLiteral("/from/f%1.txt").arg(i), "f");
        s.model().writeFile(kLib, "/to/kept.txt", "k");
        for (int i = 0; i < 200; ++i)
            s.model().writeFile(kLib, QStringLiteral("/docs/file %1.txt").arg(i), "x");
    });
    if (!server.port())
        return 1;

    QCoreApplication app(argc, argv);
    QProcess driver;
    const quint16 port = bench::startLoggedInDriver(driver, server.url());
    if (!port)
        return 1;
    const QByteArray listing = wire::request(QStringLiteral("getAllRepoFiles|%1|/docs").arg(kLib));
    QByteArray listed;
    QByteArray sources;
    if (!call(port, listing, &listed) || !call(port, wire::request("getAllRepoFiles|" + kLib + "|/from"), &sources)) {
        std::fprintf(stderr, "the first listings failed\n");
        return 1;
    }

    QStringList paths;
    for (int i = 0; i < kSources; ++i)
        paths << drivefixture::drive(QStringLiteral("/My Repositories/Docs/from/f%1.txt").arg(i));
    const QByteArray move = wire::request(QStringLiteral("moveFile|%1|%2|0")
                                              .arg(paths.join('&'), drivefixture::drive("/My Repositories/Docs/to")));
    const bool moved = report("a move of 20,000 sources", whileListing(port, move, listing, listed),
                              wire::okReply());

    const QByteArray deep = wire::request(
        "getPathInfo|" + drivefixture::drive("/My Repositories/Docs") + QStringLiteral("/a").repeated(kDepth));
    QByteArray unknown;
    call(port, wire::request("getPathInfo|" + drivefixture::drive("/My Repositories/Docs") + "/" + QString(5000, 'a')),
         &unknown);
    const bool statused =
        report("the status of a path 1,000,000 folders deep", whileListing(port, deep, listing, listed), unknown);

    driver.terminate();
    driver.waitForFinished(10000);
    return moved && statused ? 0 : 1;
}
