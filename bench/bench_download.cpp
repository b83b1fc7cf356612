// A large download (1 GiB unless the first argument gives MiB) from nginx on
// loopback, through the client's download task into its cache, against
// `curl -o` of the same address onto the same disk. The fake server (in a
// child process) answers the file's detail and gives nginx's address as the
// download link. Runs alternate between the two (5 of each unless the second
// argument gives another number), all client runs in this one process; each
// run shows nginx's own time for the request, and the figures are medians, as
// the machine may be shared. Run by hand: bench_download [MiB] [runs]

#include "benchsupport.h"
#include "nginx.h"

#include "file/file-mgr.h"
#include "file/tran-task.h"
#include "mgr/settingmg.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>

namespace {

const QString kLib = QStringLiteral("dddd4444-0000-4000-8000-000000000004");

QByteArray detailAnswer(qint64 size)
{
    const QJsonObject data{{"name", "big.bin"},
                           {"size", size},
                           {"latest_modify", QDateTime::fromSecsSinceEpoch(1600000000).toString("yyyy-MM-dd hh:mm:ss")}};
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

// One download through the transfer manager, the scheduler on its timer.
bool clientDownload(const QString &local)
{
    QFile::remove(local);
    QEventLoop loop;
    bool done = false;
    const auto connection = QObject::connect(FileMgr::instance(), &FileMgr::signal_download_done, &loop, [&] {
        done = true;
        loop.quit();
    });
    FileMgr::instance()->addDownloadTask(kLib, QStringLiteral("/big.bin"), local, LEVEL_NORMAL);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return done;
}

bool curlDownload(const QString &target, const QString &address)
{
    QFile::remove(target);
    return bench::run(QStringLiteral("curl"), {QStringLiteral("-sSf"), QStringLiteral("-o"), target, address}) == 0;
}

// The machine's load average over the last minute, as /proc tells it.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').first() : QByteArray("?");
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    const QString web = home.path() + QStringLiteral("/nginx");
    QDir().mkpath(web + QStringLiteral("/www"));
    if (!bench::makeBigFile(web + QStringLiteral("/www/big.bin"), size))
        return 1;

    const quint16 nginxPort = bench::freePort();
    const QString address = QStringLiteral("http://127.0.0.1:%1/big.bin").arg(nginxPort);
    bench::ServerProcess server(drivefixture::serverOptions(), [&](FakeServer &s) {
        drivefixture::serveDocs(s, kLib);
        s.addFault(FaultRule::answer("/api2/repos/" + kLib + "/file/detail/", 200, detailAnswer(size)));
        s.addFault(FaultRule::answer("/api2/repos/" + kLib + "/file/", 200, "\"" + address.toUtf8() + "\""));
    });
    QApplication app(argc, argv);
    Nginx nginx(web, nginxPort);
    if (!server.port() || !bench::listens(nginxPort)) {
        std::fprintf(stderr, "the servers did not start\n");
        return 1;
    }

    FileMgr::instance()->setAccount(drivefixture::accountFor(server.url()));
    FileMgr::instance()->startScheduler();
    const QString local = SettingMg::instance()->fileDataDir() + QStringLiteral("/7/") + kLib + QStringLiteral("/big.bin");
    const QString curlTarget = home.path() + QStringLiteral("/curl.bin");
    const qint64 rssBefore = bench::peakRssKiB();

    const int runs = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 5;
    const QString served = web + QStringLiteral("/www/big.bin");
    std::printf("download of %lld MiB from nginx on loopback into the cache, %d runs each, alternating\n", size >> 20,
                runs);
    std::printf("  load average before: %s\n", loadAverage().constData());
    bool clientOk = true;
    bool curlOk = true;
    std::vector<double> clientRates;
    std::vector<double> curlRates;
    std::vector<double> clientCpu;
    std::vector<double> curlCpu;
    for (int run = 0; run < runs; ++run) {
        bool ok = false;
        const double ownBefore = bench::cpuSeconds(RUSAGE_SELF);
        const double clientSecs = bench::seconds([&] { ok = clientDownload(local); });
        ok = ok && QFileInfo(local).size() == size;
        clientOk = clientOk && ok;
        clientRates.push_back(ok ? bench::mibPerSecond(size, clientSecs) : 0);
        const double clientServed = nginx.lastRequestTime();
        clientCpu.push_back(bench::cpuSeconds(RUSAGE_SELF) - ownBefore);
        const double childrenBefore = bench::cpuSeconds(RUSAGE_CHILDREN);
        const double curlSecs = bench::seconds([&] { ok = curlDownload(curlTarget, address); });
        ok = ok && QFileInfo(curlTarget).size() == size;
        curlOk = curlOk && ok;
        curlRates.push_back(ok ? bench::mibPerSecond(size, curlSecs) : 0);
        curlCpu.push_back(bench::cpuSeconds(RUSAGE_CHILDREN) - childrenBefore);
        std::printf("  run %d: client %.0f MiB/s%s (nginx %.2f s, CPU %.2f s), curl -o %.0f MiB/s%s (nginx %.2f s, "
                    "CPU %.2f s), load %s\n",
                    run + 1, clientRates.back(), clientRates.back() > 0 ? "" : " FAILED", clientServed,
                    clientCpu.back(), curlRates.back(), curlRates.back() > 0 ? "" : " FAILED",
                    nginx.lastRequestTime(), curlCpu.back(), loadAverage().constData());
        std::fflush(stdout);
    }
    const bool same = bench::run(QStringLiteral("cmp"), {local, served}) == 0
                      && bench::run(QStringLiteral("cmp"), {curlTarget, served}) == 0;
    if (!same)
        std::printf("  the downloaded files differ from the served one (FAILED)\n");
    const double clientMedian = bench::median(clientRates);
    const double curlMedian = bench::median(curlRates);
    if (clientOk && curlOk)
        std::printf("  median: client %.0f MiB/s, curl -o %.0f MiB/s, ratio client/curl %.2f\n", clientMedian,
                    curlMedian, clientMedian / curlMedian);
    else
        std::printf("  no ratio: a run failed\n");
    std::printf("  median CPU: client %.2f s, curl -o %.2f s\n", bench::median(clientCpu), bench::median(curlCpu));
    std::printf("  client peak RSS: %lld KiB before, %lld KiB after\n", rssBefore, bench::peakRssKiB());
    return clientOk && curlOk && same ? 0 : 1;
}
