// A paste of many files over the bridge: one "moveFile" copying the files of
// a folder (1000 unless the first argument gives another count) into an
// empty folder, then into one that holds as many files of the same names,
// so that every item arrives as "X (1).txt", then one moving as many files
// of another folder into an empty folder: the first 1000 (all a folder's
// listing shows) on the server, every other one with a local copy in the
// cache, the rest local items of the cache alone. A copy naming sources past
// a folder's first 1000 is refused (s_fail): the drive cannot tell whether
// the server has them. Meanwhile another peer lists a small folder every 50
// ms; its median and slowest wait are reported, and the processor time that
// the program and the fake server spent until the answer.
//
// The read-back's own work (the names rules on the listings before and
// after) is timed in this process on the same names, and each answer is set
// against curl fetching the target's listing after the paste (the pages the
// client reads back) from the same fake server.
//
// The program starts in a private HOME with a stored login for the fake
// server (in a child process). It is $TOVRIN_DRIVER, or the build's own.
//
//   bench_paste [files]

#include "benchsupport.h"
#include "bridgepeer.h"
#include "common/wirebytes.h"
#include "file/arrival-names.h"
#include "file/drive-paths.h"
#include "utils/token-wrapper.h"
#include "utils/utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using bench::call;
using Clock = std::chrono::steady_clock;

namespace {

const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const int kPeerEveryMs = 50;
const int kListingPage = 1000;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString fileName(int i)
{
    return QStringLiteral("Report %1.txt").arg(i, 4, 10, QLatin1Char('0'));
}

// Another peer listing a small folder every 50 ms until stopped.
class ListingPeer
{
public:
    ListingPeer(quint16 port, const QByteArray &request)
    {
        m_thread = std::thread([this, port, request] {
            QByteArray reply;
            while (!m_stop) {
                const auto start = Clock::now();
                if (!call(port, request, &reply) || reply.size() < 8)
                    ++m_failed;
                m_waits.push_back(msSince(start));
                std::this_thread::sleep_for(std::chrono::milliseconds(kPeerEveryMs));
            }
        });
    }
    ~ListingPeer() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    const std::vector<double> &waits() const { return m_waits; }
    int failed() const { return m_failed; }

private:
    std::atomic<bool> m_stop{false};
    std::vector<double> m_waits;
    int m_failed = 0;
    std::thread m_thread;
};

// curl's arguments for every page of a folder's listing, signed as the client signs.
QStringList listingArguments(const QUrl &server, const QString &folder, int entries)
{
    const QString date = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'hhmmss'Z'"));
    const QString token = encryptForServer(drivefixture::kToken);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    const QString digest
        = md5Hex(host + QLatin1String("\nget\n") + date + QLatin1Char('\n') + token + QLatin1Char('\n'));
    QStringList arguments{QStringLiteral("-sSf"), QStringLiteral("-H"), QStringLiteral("Authorization: Token ") + token,
                          QStringLiteral("-H"), QStringLiteral("x-share-date: ") + date,
                          QStringLiteral("-H"), QStringLiteral("x-share-digest: ") + digest};
    for (int start = 0; start <= entries; start += kListingPage) {
        arguments << server.toString() + QStringLiteral("/api2/repos/%1/dir/?p=%2&start=%3&limit=%4&sort=0")
                                             .arg(kLib, folder)
                                             .arg(start)
                                             .arg(kListingPage);
    }
    return arguments;
}

// curl fetching every page of a folder's listing, best of three.
double curlListing(const QUrl &server, const QString &folder, int entries)
{
    const QStringList arguments
        = QStringList{QStringLiteral("-o"), QStringLiteral("/dev/null")} + listingArguments(server, folder, entries);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        int code = 0;
        const double secs = bench::seconds([&] { code = bench::run(QStringLiteral("curl"), arguments); });
        if (code != 0)
            return -1;
        best = qMin(best, secs);
    }
    return best * 1000;
}

// How many files a local folder holds once the local copies into it are over
// (no change for half a second).
int settledFiles(const QString &folder)
{
    int count = -1;
    for (int last = -2; count != last;) {
        last = count;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        count = QDir(folder).entryList(QDir::Files).size();
    }
    return count;
}

// How many entries the server's listing of a folder holds, as its pages say.
int serverEntries(const QUrl &server, const QString &folder, int most)
{
    QByteArray pages;
    if (bench::run(QStringLiteral("curl"), listingArguments(server, folder, most), &pages) != 0)
        return -1;
    return int(pages.count("\"name\""));
}

ArrivalNames::Listing listingOf(const QStringList &names)
{
    ArrivalNames::Listing listing;
    listing.listed = true;
    listing.whole = true;
    for (const QString &name : names) {
        ListFilesInfo entry;
        entry.name = name;
        entry.objectType = QStringLiteral("file");
        listing.entries.push_back(entry);
    }
    listing.sent = int(listing.entries.size());
    return listing;
}

// The names rules alone, best of three: the check before the copy and the
// read-back after it.
double namesRulesMs(int files, bool taken)
{
    QStringList before;
    QStringList after;
    std::vector<ArrivalNames::Item> items;
    for (int i = 0; i < files; ++i) {
        ArrivalNames::Item item;
        item.name = fileName(i);
        items.push_back(item);
        if (taken) {
            before << fileName(i);
            after << fileName(i) << QStringLiteral("Report %1 (1).txt").arg(i, 4, 10, QLatin1Char('0'));
        } else {
            after << fileName(i);
        }
    }
    const ArrivalNames::Listing beforeListing = listingOf(before);
    const ArrivalNames::Listing afterListing = listingOf(after);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        QStringList names;
        QString why;
        const double secs = bench::seconds([&] {
            why = ArrivalNames::whyUnknowable(beforeListing, QStringList(), items, 10 * kListingPage);
            names = ArrivalNames::readBack(beforeListing, afterListing, items);
        });
        if (!why.isEmpty() || names.contains(QString()))
            std::printf("  (the names rules in this process: %s)\n",
                        why.isEmpty() ? "names left unknown" : qPrintable(why));
        best = qMin(best, secs);
        if (best > 1) // slow enough to tell without more rounds
            break;
    }
    return best * 1000;
}

// The program and the fake server the pastes go to, and their size.
struct Setup {
    quint16 port;
    QUrl server;
    qint64 driverPid;
    qint64 serverPid;
    int files;
    QString cache; // the library's cache folder
};

// One paste of the files of from into target; false when it did not answer s_ok.
bool paste(const Setup &setup, const QString &from, const QString &target, bool copy, bool taken)
{
    const int files = setup.files;
    QString sources;
    for (int i = 0; i < files; ++i) {
        sources += drivefixture::drive(QStringLiteral("/My Repositories/Docs") + from + QLatin1Char('/') + fileName(i))
                   + QLatin1Char('&');
    }
    const QString targetPath = drivefixture::drive(QStringLiteral("/My Repositories/Docs") + target);
    const QByteArray command
        = wire::request(QStringLiteral("moveFile|%1|%2|%3").arg(sources, targetPath, copy ? "1" : "0"));
    const QByteArray small = wire::request(QStringLiteral("getAllRepoFiles|%1|/small").arg(kLib));

    ListingPeer peer(setup.port, small);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double driverCpu = bench::processCpuSeconds(setup.driverPid);
    const double serverCpu = bench::processCpuSeconds(setup.serverPid);
    const auto start = Clock::now();
    QByteArray reply;
    const bool answered = call(setup.port, command, &reply);
    const double answerMs = msSince(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    peer.stop();
    // Processor time while it ran, the other peer's listings included.
    const double driverSecs = bench::processCpuSeconds(setup.driverPid) - driverCpu;
    const double serverSecs = bench::processCpuSeconds(setup.serverPid) - serverCpu;

    const bool ok = answered && reply.mid(4).contains("s_ok");
    std::vector<double> waits = peer.waits();
    const double slowest = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
    const double curlMs = curlListing(setup.server, target, taken ? 2 * files : files);
    const char *what = copy ? "copy" : "move";
    std::printf("%s of %d files into %s (%s):\n", what, files, qPrintable(target),
                taken ? "holding as many of the same names" : "empty");
    std::printf("  %s answered %s after %.1f ms\n", what, ok ? "s_ok" : "NOT s_ok", answerMs);
    // The drive lists a folder's first 1000 entries: only those are items on
    // the server for it; a later one with a local copy is a local item.
    std::printf("  the server's target folder now holds %d entries, its cache folder %d files\n",
                serverEntries(setup.server, target, taken ? 2 * files : files), settledFiles(setup.cache + target));
    std::printf("  processor time until then: the program %.2f s, the fake server %.2f s\n", driverSecs, serverSecs);
    std::printf("  the other peer: %zu listings, median %.1f ms, slowest %.1f ms%s\n", waits.size(),
                bench::median(waits), slowest, peer.failed() ? " (some failed!)" : "");
    std::printf("  the names rules alone (check before, read-back after): %.2f ms\n", namesRulesMs(files, taken));
    std::printf("  curl fetching the target's %d-entry listing: %.1f ms; ratio %s / curl: %.1f\n",
                taken ? 2 * files : files, curlMs, what, curlMs > 0 ? answerMs / curlMs : 0.0);
    std::fflush(stdout);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const int files = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    bench::ServerProcess server(drivefixture::serverOptions(), [files](FakeServer &s) {
        drivefixture::serveDocs(s, kLib);
        FakeModel &model = s.model();
        model.writeFile(kLib, QStringLiteral("/small/a.txt"), "a");
        model.writeFile(kLib, QStringLiteral("/small/b.txt"), "b");
        model.makeFolder(kLib, QStringLiteral("/empty"));
        model.makeFolder(kLib, QStringLiteral("/moved"));
        for (int i = 0; i < files; ++i) {
            model.writeFile(kLib, QStringLiteral("/src/") + fileName(i), "content of " + fileName(i).toUtf8());
            model.writeFile(kLib, QStringLiteral("/taken/") + fileName(i), "another " + fileName(i).toUtf8());
        }
        for (int i = 0; i < qMin(files, kListingPage); ++i)
            model.writeFile(kLib, QStringLiteral("/msrc/") + fileName(i), "content of " + fileName(i).toUtf8());
    });
    if (!server.port())
        return 1;
    // The drive lists a folder's first 1000 entries: the files to move are as
    // many on the server, every other one with a local copy, which the move
    // carries along, and the rest local items of the cache alone.
    const QString localFolder
        = DrivePaths::accountCacheDirOf(drivefixture::accountFor(server.url())) + kLib + QStringLiteral("/msrc/");
    if (!QDir().mkpath(localFolder))
        return 2;
    for (int i = 0; i < files; i += i < kListingPage ? 2 : 1) {
        QFile local(localFolder + fileName(i));
        if (!local.open(QIODevice::WriteOnly) || local.write("content of " + fileName(i).toUtf8()) <= 0)
            return 2;
    }

    QCoreApplication app(argc, argv);
    QProcess driver;
    const quint16 port = bench::startLoggedInDriver(driver, server.url());
    if (!port)
        return 1;
    QByteArray reply;
    call(port, wire::request(QStringLiteral("getAllRepoFiles|%1|/small").arg(kLib)), &reply);
    call(port, wire::request(QStringLiteral("getAllRepoFiles|%1|/src").arg(kLib)), &reply);
    call(port, wire::request(QStringLiteral("getAllRepoFiles|%1|/msrc").arg(kLib)), &reply);

    std::printf("a paste of %d files, another peer listing a small folder every %d ms\n", files, kPeerEveryMs);
    const Setup setup{port, server.url(), driver.processId(), server.pid(), files,
                      DrivePaths::accountCacheDirOf(drivefixture::accountFor(server.url())) + kLib};
    const bool intoEmpty = paste(setup, QStringLiteral("/src"), QStringLiteral("/empty"), true, false);
    const bool intoTaken = paste(setup, QStringLiteral("/src"), QStringLiteral("/taken"), true, true);
    const bool moved = paste(setup, QStringLiteral("/msrc"), QStringLiteral("/moved"), false, false);
    driver.terminate();
    driver.waitForFinished(30000);
    // The copies go only where the sources' folder is listed whole.
    const bool copiesGo = files <= kListingPage;
    return intoEmpty == copiesGo && intoTaken == copiesGo && moved ? 0 : 1;
}
