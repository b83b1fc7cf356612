// File reads over the bridge, as the shell extension makes them: a new
// connection per block.
//
// Cached: a file already in the local cache (256 MiB unless the first
// argument gives MiB) read in 1 MiB blocks, set against a bare TCP server in
// the same run that answers the same requests with ready-made replies: the
// bridge's own reply frames of every block, made before, served in turn.
//
// Cold: files not cached yet (20 unless the second argument gives another
// number), each read from its start until the first block with data comes,
// the reader polling every millisecond; the fake server (in a child process)
// serves them on loopback.
//
//   bench_readfile [MiB] [cold files]

#include "appprogram.h"
#include "benchsupport.h"
#include "bridgepeer.h"
#include "common/wirebytes.h"
#include "file/file-mgr.h"
#include "file/folder-mgr.h"
#include "mgr/appmgr.h"
#include "mgr/settingmg.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using bench::call;
using Clock = std::chrono::steady_clock;

using bench::median;

namespace {

const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const int kBlock = 1 << 20;
const int kColdSize = 8 << 20;

QString drivePath(const QString &path)
{
    return drivefixture::drive("/My Repositories/Docs" + path);
}

QByteArray readRequest(qint64 offset, const QString &path)
{
    return wire::request(QStringLiteral("readFile|%1|%2|%3").arg(kBlock).arg(offset).arg(drivePath(path)));
}

// The int32 result of a read reply frame.
qint32 readResult(const QByteArray &reply)
{
    return reply.size() >= 8 ? qint32(qFromBigEndian<quint32>(reply.constData() + 4)) : -1000;
}

// Reads the whole file block by block; MiB/s, or 0 when a block was wrong.
double readAll(quint16 port, const QString &path, qint64 size)
{
    QByteArray reply;
    const auto start = Clock::now();
    for (qint64 offset = 0; offset < size; offset += kBlock) {
        if (!call(port, readRequest(offset, path), &reply) || readResult(reply) != qMin<qint64>(kBlock, size - offset))
            return 0;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return bench::mibPerSecond(size, seconds);
}

// Milliseconds from the first read of a file not cached to the first block with data.
double coldOpen(quint16 port, const QString &path)
{
    QByteArray reply;
    const QByteArray request = readRequest(0, path);
    const auto start = Clock::now();
    for (;;) {
        if (!call(port, request, &reply) || readResult(reply) < 0)
            return -1;
        if (readResult(reply) > 0)
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Median microseconds of a call that reads one byte: what a connection costs.
double smallReadMicros(quint16 port, const QByteArray &request, int calls)
{
    std::vector<double> micros;
    QByteArray reply;
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        if (!call(port, request, &reply) || readResult(reply) != 1)
            return -1;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return median(micros);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 256) * kBlock;
    const int coldFiles = argc > 2 ? QByteArray(argv[2]).toInt() : 20;

    bench::ServerProcess server(drivefixture::serverOptions(), [coldFiles](FakeServer &s) {
        drivefixture::serveDocs(s, kLib);
        const QByteArray content(kColdSize, 'c');
        for (int i = 0; i < coldFiles; ++i)
            s.model().writeFile(kLib, QStringLiteral("/cold/%1.bin").arg(i), content);
    });
    if (!server.port())
        return 1;

    QApplication app(argc, argv);
    // As at a normal start: hooks, configuration folder, the file log, the bridge, the scheduler.
    AppMgr::instance()->init();
    if (!AppMgr::instance()->socketRunning(0))
        return 1;
    FileMgr::instance()->startScheduler();
    const Account account = drivefixture::accountFor(server.url());
    APPProgram::instance()->setAccount(account);
    if (!QTest::qWaitFor([] { return FolderMgr::instance()->getAllRepo(-1).size() == 1; }, 10000))
        return 1;
    const QString local = FolderMgr::instance()->localCachePath(kLib, QStringLiteral("/big.bin"));
    QDir().mkpath(QFileInfo(local).path());
    if (!bench::makeBigFile(local, size))
        return 1;
    const quint16 bridgePort = AppMgr::instance()->serverPort();

    int exitCode = 0;
    std::thread reader([&] {
        // The bare peer answers with the bridge's replies, block after block.
        QList<QByteArray> frames;
        for (qint64 offset = 0; offset < size; offset += kBlock) {
            frames.append(QByteArray());
            call(bridgePort, readRequest(offset, QStringLiteral("/big.bin")), &frames.last());
        }
        bench::BareServer bare(frames);
        std::printf("cached reads of %lld MiB in 1 MiB blocks, a new connection per block\n",
                    static_cast<long long>(size / kBlock));
        std::vector<double> bridgeRates;
        std::vector<double> bareRates;
        for (int round = 0; round < 5; ++round) {
            bridgeRates.push_back(readAll(bridgePort, QStringLiteral("/big.bin"), size));
            bareRates.push_back(readAll(bare.port(), QStringLiteral("/big.bin"), size));
        }
        std::printf("  rounds, bridge then bare TCP:");
        for (size_t i = 0; i < bridgeRates.size(); ++i)
            std::printf(" %.0f/%.0f", bridgeRates[i], bareRates[i]);
        std::printf(" MiB/s\n");
        const double bridgeRate = median(bridgeRates);
        const double bareRate = median(bareRates);
        std::printf("  bridge:   %.0f MiB/s (median of 5, best %.0f)\n", bridgeRate,
                    *std::max_element(bridgeRates.begin(), bridgeRates.end()));
        std::printf("  bare TCP: %.0f MiB/s (median of 5, best %.0f)\n", bareRate,
                    *std::max_element(bareRates.begin(), bareRates.end()));
        std::printf("  ratio bridge / bare TCP: %.2f\n", bridgeRate / bareRate);
        std::fflush(stdout);
        if (bridgeRate == 0)
            exitCode = 1;
        const QByteArray oneByte =
            wire::request(QStringLiteral("readFile|1|0|%1").arg(drivePath(QStringLiteral("/big.bin"))));
        QByteArray oneByteReply;
        call(bridgePort, oneByte, &oneByteReply);
        bench::BareServer bareOne(oneByteReply);
        const double bridgeMicros = smallReadMicros(bridgePort, oneByte, 2000);
        const double bareMicros = smallReadMicros(bareOne.port(), oneByte, 2000);
        std::printf("one-byte reads, a new connection per call: bridge %.1f us, bare TCP %.1f us (median of 2000)\n",
                    bridgeMicros, bareMicros);
        std::fflush(stdout);

        std::vector<double> opens;
        for (int i = 0; i < coldFiles; ++i)
            opens.push_back(coldOpen(bridgePort, QStringLiteral("/cold/%1.bin").arg(i)));
        if (opens.empty()) {
            QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
            return;
        }
        const auto worst = std::max_element(opens.begin(), opens.end());
        std::printf("cold open of %d files of %d MiB not cached: first data after median %.1f ms, "
                    "best %.1f ms, worst %.1f ms\n",
                    coldFiles, kColdSize >> 20, median(opens), *std::min_element(opens.begin(), opens.end()), *worst);
        if (*std::min_element(opens.begin(), opens.end()) < 0)
            exitCode = 1;
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    reader.join();
    return exitCode;
}
