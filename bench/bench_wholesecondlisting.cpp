// The listing of a folder holding a large local copy (2 GiB unless the first
// argument gives MiB) on a cache whose file times keep whole seconds (a
// loop-mounted ext4 with 128-byte inodes, in a mount namespace of this
// process's own: needs root). The copy is recorded as an upload leaves it,
// with a stamp whose second is still to come, so that its content decides
// and every listing of its folder reads it (on a hash thread) before it
// answers, within the 25 s deadline. The listing's time is set against
// `sha1sum` and `openssl dgst -sha1` of the same file, in turns, the file in
// the page cache for all;
// while one such listing waits, another folder's listing on a new
// connection is timed.
//
// The program starts in a private HOME with a stored login for the fake
// server (in a child process). It is $TOVRIN_DRIVER, or the build's own.
//
//   bench_wholesecondlisting [MiB]

#include "benchsupport.h"
#include "bridgepeer.h"
#include "common/whole-second-fs.h"
#include "common/wirebytes.h"
#include "file/path-status.h"
#include "file/stamp-store.h"
#include "platform/filetimes.h"
#include "mgr/appmgr.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

using bench::call;
using Clock = std::chrono::steady_clock;

namespace {

const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const int kRounds = 3;
const int kOtherAfterMs = 200;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The status that the listing reply gives the entry called name; -1 where none.
int statusIn(const QByteArray &reply, const QString &name)
{
    for (const ListFilesInfo &entry : AppMgr::unpackFileList(reply.mid(4), nullptr)) {
        if (entry.name == name)
            return entry.status;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 2048) << 20;
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    const QString mounted = home.path() + QStringLiteral("/whole-seconds");
    const QString failure = testenv::mountWholeSecondFileSystem(mounted, size + size / 8 + (128 << 20));
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "no whole-second file system: %s\n", qPrintable(failure));
        return 2;
    }
    const qint64 ahead = QDateTime::currentSecsSinceEpoch() + 3600;
    bench::ServerProcess server(drivefixture::serverOptions(), [ahead](FakeServer &s) {
        drivefixture::serveDocs(s, kLib);
        s.model().writeFile(kLib, QStringLiteral("/big/big.bin"), "its content is not asked for", ahead);
        s.model().writeFile(kLib, QStringLiteral("/other/a.txt"), "a");
    });
    if (!server.port())
        return 1;

    QCoreApplication app(argc, argv);
    if (!configMsg::instance()->initDirsAndDb())
        return 1;
    SettingMg::instance()->init();
    SettingMg::instance()->setCachePath(mounted + QStringLiteral("/cache"));
    const QString copy = SettingMg::instance()->fileDataDir()
        + QStringLiteral("/%1/%2/big/big.bin").arg(drivefixture::accountFor(server.url()).user_id).arg(kLib);
    QDir().mkpath(QFileInfo(copy).path());
    std::printf("writing %lld MiB...\n", size >> 20);
    std::fflush(stdout);
    QByteArray sha1sum;
    if (!bench::makeBigFile(copy, size) || !setFileTimes(copy, ahead, ahead, ahead)
        || bench::run(QStringLiteral("sha1sum"), {copy}, &sha1sum) != 0) {
        std::fprintf(stderr, "the local copy could not be made\n");
        return 1;
    }
    // As an upload records it: the digest it sent. The program holds the store alone.
    if (!StampStore::instance()->record(copy, FileFingerprint::of(copy), ahead,
                                        QString::fromLatin1(sha1sum.left(40)))) {
        std::fprintf(stderr, "the copy could not be recorded\n");
        return 1;
    }
    StampStore::instance()->close();

    QProcess driver;
    const quint16 port = bench::startLoggedInDriver(driver, server.url());
    if (!port)
        return 1;
    const QByteArray bigRequest = wire::request(QStringLiteral("getAllRepoFiles|%1|/big").arg(kLib));
    const QByteArray otherRequest = wire::request(QStringLiteral("getAllRepoFiles|%1|/other").arg(kLib));
    QByteArray reply;
    call(port, otherRequest, &reply); // lists both folders into the cache
    call(port, bigRequest, &reply);

    std::printf("a folder holding a %lld MiB copy whose content decides, on a whole-second ext4; %d rounds\n",
                size >> 20, kRounds);
    double bestListing = 1e9;
    double bestSha1sum = 1e9;
    double bestOpenssl = 1e9;
    double slowestOther = 0;
    bool allRead = true;
    for (int round = 0; round < kRounds; ++round) {
        bestSha1sum = qMin(bestSha1sum, bench::seconds([&] { bench::run(QStringLiteral("sha1sum"), {copy}); }));
        bestOpenssl = qMin(bestOpenssl, bench::seconds([&] {
                               bench::run(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha1"), copy});
                           }));
        const auto start = Clock::now();
        auto listing = std::async(std::launch::async, [&] {
            QByteArray answer;
            call(port, bigRequest, &answer);
            return answer;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(kOtherAfterMs));
        const auto otherStart = Clock::now();
        QByteArray other;
        const bool otherAnswered = call(port, otherRequest, &other) && statusIn(other, QStringLiteral("a.txt")) > 0;
        const double otherMs = msSince(otherStart);
        const QByteArray answer = listing.get();
        const double listingMs = msSince(start);
        const int status = statusIn(answer, QStringLiteral("big.bin"));
        allRead = allRead && status == STATUS_SYNCED;
        bestListing = qMin(bestListing, listingMs / 1000);
        slowestOther = qMax(slowestOther, otherAnswered ? otherMs : 1e9);
        std::printf("  round %d: listing %.2f s (status %d%s), another folder's listing meanwhile %.1f ms%s\n",
                    round + 1, listingMs / 1000, status, status == STATUS_SYNCED ? ", read in time" : "", otherMs,
                    otherAnswered ? "" : " (FAILED)");
        std::fflush(stdout);
    }
    std::printf("  listing, best: %.2f s; of the same file, best: sha1sum %.2f s, openssl dgst -sha1 %.2f s\n",
                bestListing, bestSha1sum, bestOpenssl);
    std::printf("  ratio listing / sha1sum: %.2f; listing / openssl dgst -sha1: %.2f\n", bestListing / bestSha1sum,
                bestListing / bestOpenssl);
    std::printf("  another folder's listing while the copy was read: at most %.1f ms\n", slowestOther);
    driver.terminate();
    driver.waitForFinished(30000);
    testenv::unmount(mounted);
    return allRead ? 0 : 1;
}
