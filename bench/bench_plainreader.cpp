// Cached reads of the built program as a plain reader sees them:
// bench/plain_reader.py reads a cached file (256 MiB unless the first
// argument gives MiB) in 1 MiB blocks, a new connection per block, each reply
// received into one reused buffer, its bytes checked against the file. Set
// against the same reader in the same run reading from bench/ready_server.py,
// which answers every connection with a ready-made reply of the file's first
// 1 MiB. Rounds alternate (4 unless the second argument gives another
// number); the medians are of the rounds that succeeded.
//
// The program runs in a private HOME with a stored login for the fake server
// (in a child process). It is $TOVRIN_DRIVER, or the build's own.
//
//   bench_plainreader [MiB] [rounds]

#include "benchsupport.h"
#include "mgr/settingmg.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

using bench::median;

namespace {

const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const int kBlock = 1 << 20;

QString script(const char *name)
{
    return QStringLiteral(TOVRIN_SOURCE_DIR_DEFAULT "/bench/") + QLatin1String(name);
}

// One round of the reader against port, each block checked against expected
// (its first block every time when sameBlock): MiB/s, 0 when it failed.
double readRound(quint16 port, const QString &drivePath, qint64 size, const QString &expected, bool sameBlock)
{
    QStringList arguments{script("plain_reader.py"), QString::number(port), drivePath, QString::number(size),
                          QString::number(kBlock), QStringLiteral("1"), expected};
    if (sameBlock)
        arguments << QStringLiteral("same");
    QByteArray output;
    const int code = bench::run(QStringLiteral("python3"), arguments, &output);
    if (code != 0)
        std::fprintf(stderr, "%s", output.constData());
    return code == 0 ? output.trimmed().toDouble() : 0;
}

// A round's figure, or FAILED.
QByteArray rate(double mibPerSecond)
{
    return mibPerSecond > 0 ? QByteArray::number(mibPerSecond, 'f', 0) + " MiB/s" : QByteArray("FAILED");
}

// The rounds that succeeded.
std::vector<double> succeeded(const std::vector<double> &rates)
{
    std::vector<double> kept;
    std::copy_if(rates.begin(), rates.end(), std::back_inserter(kept), [](double r) { return r > 0; });
    return kept;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 256) * kBlock;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 4;

    bench::ServerProcess server(drivefixture::serverOptions(),
                                [](FakeServer &s) { drivefixture::serveDocs(s, kLib); });
    if (!server.port())
        return 1;
    QCoreApplication app(argc, argv);
    QProcess driver;
    const quint16 port = bench::startLoggedInDriver(driver, server.url());
    if (!port)
        return 1;
    const QString local = SettingMg::instance()->fileDataDir()
                          + QStringLiteral("/%1/%2/big.bin").arg(drivefixture::accountFor(server.url()).user_id).arg(kLib);
    QDir().mkpath(QFileInfo(local).path());
    if (!bench::makeBigFile(local, size))
        return 1;

    QProcess reference;
    reference.start(QStringLiteral("python3"), {script("ready_server.py"), QString::number(kBlock), local});
    if (!reference.waitForReadyRead(10000))
        return 1;
    const quint16 referencePort = quint16(reference.readLine().trimmed().toUInt());

    const QString drivePath = drivefixture::drive("/My Repositories/Docs/big.bin");
    std::printf("plain reader: %lld MiB in 1 MiB blocks, a new connection per block, one reused buffer\n",
                static_cast<long long>(size / kBlock));
    std::vector<double> client;
    std::vector<double> peer;
    for (int round = 0; round < rounds; ++round) {
        client.push_back(readRound(port, drivePath, size, local, false));
        peer.push_back(readRound(referencePort, drivePath, size, local, true));
        std::printf("  round %d: client %s, ready-made replies %s", round + 1, rate(client.back()).constData(),
                    rate(peer.back()).constData());
        if (client.back() > 0 && peer.back() > 0)
            std::printf(", ratio %.2f", client.back() / peer.back());
        std::printf("\n");
        std::fflush(stdout);
    }
    const std::vector<double> clientOk = succeeded(client);
    const std::vector<double> peerOk = succeeded(peer);
    const bool allOk = clientOk.size() == client.size() && peerOk.size() == peer.size();
    if (!clientOk.empty() && !peerOk.empty())
        std::printf("  median: client %.0f MiB/s, ready-made replies %.0f MiB/s, ratio %.2f%s\n", median(clientOk),
                    median(peerOk), median(clientOk) / median(peerOk),
                    allOk ? "" : " (of the rounds that succeeded)");
    else
        std::printf("  no ratio: %s\n", clientOk.empty() ? "no client round succeeded" : "no reference round succeeded");
    reference.kill();
    reference.waitForFinished(10000);
    driver.terminate();
    driver.waitForFinished(10000);
    return allOk ? 0 : 1;
}
