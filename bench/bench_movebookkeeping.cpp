// The client's bookkeeping for a move of many items, in this process and
// without a server, where a paste over the bridge is bound by the fake
// server's own cost: every item held and its uploads looked at, a local
// copy's paths asked about each item while it runs, a second move of as
// many items looked at against what the first holds, scheduler passes over
// the held items' waiting uploads, the arrivals held, the uploads moved
// with their items and every hold let go. Each item has a waiting upload.
//
// Timed for n, 2n and 4n items (2500 unless the first argument gives n):
// bookkeeping that grows with the items takes about twice as long for
// twice as many, one that grows as their square four times as long.
//
//   bench_movebookkeeping [n]

#include "benchsupport.h"

#include "file/drive-paths.h"
#include "file/file-mgr.h"
#include "file/grants.h"

#include <QLoggingCategory>

#include <cstdio>
#include <list>

namespace {

const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const int kTicks = 5;

QString itemName(int i)
{
    return QStringLiteral("Report %1.txt").arg(i, 6, 10, QLatin1Char('0'));
}

// The bookkeeping of one move of items, in seconds.
double moveSeconds(int items, const QString &cache)
{
    FileMgr *transfers = FileMgr::instance();
    QStringList sources;
    QStringList targets;
    QStringList localSources;
    QStringList localTargets;
    for (int i = 0; i < items; ++i) {
        sources << QStringLiteral("/src/") + itemName(i);
        targets << QStringLiteral("/moved/") + itemName(i);
        localSources << cache + kLib + sources.last();
        localTargets << cache + kLib + targets.last();
        transfers->addUploadTask(kLib, sources.last(), localSources.last(), LEVEL_NORMAL);
    }
    int unsettled = 0;
    int busy = 0;
    const double secs = bench::seconds([&] {
        std::list<FileMgr::Hold> moving;
        for (const QString &source : qAsConst(sources)) {
            moving.emplace_back(kLib, source);
            unsettled += transfers->uploadsSettled(kLib, source) ? 0 : 1;
        }
        Grants *grants = Grants::instance();
        Claims claims;
        Claims another;
        for (int i = 0; i < items; ++i) {
            claims.own(localSources.at(i)).fill(localTargets.at(i));
            another.own(localSources.at(i) + QStringLiteral(" (1)"));
        }
        claims.arrivals(cache + kLib + QStringLiteral("/moved"), targets);
        const GrantPtr copy = grants->holdNow(claims);
        for (int i = 0; i < items; ++i) {
            busy += grants->keepsBusy(localTargets.at(i), Grants::Use::Read) ? 1 : 0;
            busy += grants->keepsBusy(localSources.at(i) + QStringLiteral(" (1)"), Grants::Use::Write) ? 1 : 0;
        }
        busy += grants->conflictsWithHeld(another) ? 1 : 0;
        // The held uploads wait: no pass starts one.
        for (int tick = 0; tick < kTicks; ++tick)
            transfers->scheduleUploads();
        std::list<FileMgr::Hold> arriving;
        for (const QString &target : qAsConst(targets))
            arriving.emplace_back(kLib, target);
        copy->letGoAll();
        arriving.clear();
        for (int i = 0; i < items; ++i)
            transfers->moveUploadTasks(kLib, sources.at(i), kLib, targets.at(i));
        moving.clear();
    });
    if (unsettled != 0 || busy != items)
        std::printf("  (unexpected: %d uploads under way, %d of %d paths busy)\n", unsettled, busy, items);
    transfers->clearAllData();
    return secs;
}

} // namespace

int main(int argc, char **argv)
{
    const int items = argc > 1 ? QByteArray(argv[1]).toInt() : 2500;
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    QCoreApplication app(argc, argv);
    // The scheduler notes every waiting task at every pass.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const Account account = drivefixture::accountFor(QUrl(QStringLiteral("http://127.0.0.1:9")));
    FileMgr::instance()->setAccount(account);
    const QString cache = DrivePaths::accountCacheDirOf(account);

    std::printf("the bookkeeping of a move, each item with a waiting upload, %d scheduler passes\n", kTicks);
    double previous = 0;
    for (int n = items; n <= 4 * items; n *= 2) {
        const double secs = moveSeconds(n, cache);
        std::printf("  %6d items: %8.1f ms", n, secs * 1000);
        if (previous > 0)
            std::printf(", %.1f times the half", secs / previous);
        std::printf("\n");
        std::fflush(stdout);
        previous = secs;
    }
    FileMgr::instance()->setAccount(Account());
    return 0;
}
