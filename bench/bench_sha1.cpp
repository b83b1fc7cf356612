// The SHA-1 of a file to upload (1 GiB unless the first argument gives MiB)
// on the hash thread, against `openssl speed -evp sha1` on one core.
// Run by hand: bench_sha1 [MiB]

#include "benchsupport.h"

#include "file/filehashthread.h"

#include <QEventLoop>
#include <QRegularExpression>

namespace {

// openssl's own figure for 16384-byte blocks, in bytes per second; 0 when unknown.
double opensslBytesPerSecond()
{
    QByteArray output;
    if (bench::run(QStringLiteral("openssl"), {QStringLiteral("speed"), QStringLiteral("-seconds"), QStringLiteral("2"),
                                               QStringLiteral("-evp"), QStringLiteral("sha1")},
                   &output)
        != 0)
        return 0;
    // "sha1  52293.90k  174999.26k ... 973761.48k": the last column is 16384 bytes.
    const QRegularExpression row(QStringLiteral("^sha1\\s.*\\s([0-9.]+)k\\s*$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = row.match(QString::fromLatin1(output));
    return match.hasMatch() ? match.captured(1).toDouble() * 1000 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    const QString path = home.path() + QStringLiteral("/big.bin");
    if (!bench::makeBigFile(path, size))
        return 1;
    QCoreApplication app(argc, argv);

    // Rounds of each, taken in turns, so that both meet the same load of the machine.
    QString digest;
    double best = 1e9;
    double openssl = 0;
    for (int round = 0; round < 3; ++round) {
        openssl = qMax(openssl, opensslBytesPerSecond());
        best = qMin(best, bench::seconds([&] {
                        FileHashThread thread(path);
                        QEventLoop loop;
                        QObject::connect(&thread, &FileHashThread::signal_success, &loop,
                                         [&](const QString &hex) {
                                             digest = hex;
                                             loop.quit();
                                         });
                        QObject::connect(&thread, &FileHashThread::signal_fail, &loop, &QEventLoop::quit);
                        thread.startHash();
                        loop.exec();
                    }));
    }
    QByteArray sha1sum;
    bench::run(QStringLiteral("sha1sum"), {path}, &sha1sum);
    const double ours = size / best;

    std::printf("SHA-1 of %lld MiB on the hash thread (best of 3, openssl best of 3)\n", size >> 20);
    std::printf("  hash thread: %.2f s, %.1f MB/s%s\n", best, ours / 1e6,
                sha1sum.startsWith(digest.toLatin1()) && !digest.isEmpty() ? "" : " (WRONG DIGEST)");
    std::printf("  openssl speed -evp sha1 (16384-byte blocks): %.1f MB/s\n", openssl / 1e6);
    std::printf("  ratio hash thread/openssl: %.2f\n", openssl > 0 ? ours / openssl : 0.0);
    std::printf("  peak RSS: %lld KiB\n", bench::peakRssKiB());
    return 0;
}
