// A chunked upload of a large file (1 GiB unless the first argument gives MiB)
// to the fake server, through the client's chunk requests and through the
// whole upload task, against curl sending the same 1 MiB chunks to the same
// server. Each chunk is timed from its send to its answer on both sides (what
// curl calls time_total), so the figures compare the same span. Besides the
// totals it shows how long each side's first chunk takes and how long its
// later chunks take, so that a cost of the first chunk shows on whichever side
// has it; the time nine in ten chunks stay within, so that stalls that hit
// some chunks only show; the median chunk of each quarter of the file, so that
// a cost growing with the file shows; and the CPU time each side spends on a
// chunk, which a busy machine inflates less than the wall time. The totals are
// the best of the rounds that succeeded.
// Run by hand: bench_upload [MiB]

#include "benchsupport.h"

#include "file/ctranapigather/get-upload-link-request.h"
#include "file/ctranapigather/upload-file-request.h"
#include "file/file-mgr.h"
#include "mgr/settingmg.h"

#include <QEventLoop>
#include <QTextStream>

namespace {

const QString kLib = QStringLiteral("cccc3333-0000-4000-8000-000000000003");
const qint64 kChunk = 1 << 20;

// The total the chunks announce: one byte more than they carry, so that the
// server keeps them in memory and never stores or digests a whole file, which
// would weigh on both clients alike and hide the difference between them.
qint64 declaredTotal(qint64 size)
{
    return size + 1;
}

// Sends the request and waits for its outcome; true on success.
template <typename Request, typename Signal>
bool sendAndWait(Request &request, Signal signal)
{
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&request, signal, &loop, [&] {
        ok = true;
        loop.quit();
    });
    QObject::connect(&request, &CorvaneApiRequest::failed, &loop, [&] { loop.quit(); });
    request.send();
    loop.exec();
    return ok;
}

QString uploadLink(const Account &account, qint64 size)
{
    GetUploadLinkRequest request(account, kLib, QStringLiteral("x.bin"), QString(), QStringLiteral("/"), size, 1);
    QString link;
    QObject::connect(&request, &GetUploadLinkRequest::success, [&](const QString &address) { link = address; });
    sendAndWait(request, &GetUploadLinkRequest::success);
    return link;
}

// How long each chunk of a run took, from its send to its answer, in ms.
using ChunkTimes = QVector<double>;

// The time that the given fraction of the chunks from first to last (indexes,
// the last one excluded) stay within: 0.5 gives the median.
double chunkPercentile(const ChunkTimes &times, int first, int last, double fraction = 0.5)
{
    QVector<double> lengths = times.mid(first, qMax(0, qMin(last, int(times.size())) - first));
    if (lengths.isEmpty())
        return 0;
    std::sort(lengths.begin(), lengths.end());
    return lengths.at(qMin(lengths.size() - 1, int(lengths.size() * fraction)));
}

// The median time of the chunks after the second.
double medianLaterChunk(const ChunkTimes &times)
{
    return chunkPercentile(times, 2, times.size());
}

// The time nine in ten of the chunks after the second stay within: stalls
// that hit some chunks only show here.
double slowLaterChunk(const ChunkTimes &times)
{
    return chunkPercentile(times, 2, times.size(), 0.9);
}

// The median chunk of each quarter of the file: a cost that grows with the
// offset, or with the chunks sent so far, shows as a rise from left to right.
QString quarterMedians(const ChunkTimes &times)
{
    const int chunks = times.size();
    QStringList medians;
    for (int quarter = 0; quarter < 4; ++quarter)
        medians << QString::number(chunkPercentile(times, qMax(2, quarter * chunks / 4), (quarter + 1) * chunks / 4), 'f', 1);
    return medians.join(QStringLiteral(" / "));
}

double firstChunk(const ChunkTimes &times)
{
    return times.value(0);
}

// The upload task's chunks, seen from the client's log: a chunk's time runs
// from the answer before it (the upload link's, for the first) to its own, so
// it holds the task's own work between chunks too.
ChunkTimes &taskTimes()
{
    static ChunkTimes times;
    return times;
}

void recordTaskChunk(QtMsgType, const QMessageLogContext &, const QString &message)
{
    static QElapsedTimer clock;
    if (!message.contains(QLatin1String("request result for")))
        return;
    if (message.contains(QLatin1String("/upload-link/"))) {
        clock.start();
        taskTimes().clear();
    } else if (clock.isValid() && message.contains(QLatin1String("/...: status code 200"))) {
        taskTimes().append(clock.nsecsElapsed() / 1e6);
        clock.start();
    }
}

// The chunks one after another, as the upload task sends them: each request
// is released when the next one goes, and the event loop runs throughout. A
// chunk's time runs from making its request to its answer.
bool clientChunks(const Account &account, const QString &link, const QString &file, qint64 size, ChunkTimes *times)
{
    QEventLoop loop;
    bool ok = true;
    QElapsedTimer clock;
    std::function<void(qint64)> sendFrom = [&](qint64 offset) {
        if (offset >= size) {
            loop.quit();
            return;
        }
        clock.start();
        auto *request = new UploadFileRequest(account, QStringLiteral("client.bin"), file, QStringLiteral("/"), link, 1);
        request->setUploadId(QStringLiteral("client-run"));
        request->setChunk(quint64(offset), quint64(qMin(kChunk, size - offset)), quint64(declaredTotal(size)));
        QObject::connect(request, &UploadFileRequest::success, &loop, [&, request, offset] {
            times->append(clock.nsecsElapsed() / 1e6);
            request->deleteLater();
            sendFrom(offset + kChunk);
        });
        QObject::connect(request, &CorvaneApiRequest::failed, &loop, [&, request] {
            request->deleteLater();
            ok = false;
            loop.quit();
        });
        request->send();
    };
    QTimer::singleShot(0, &loop, [&] { sendFrom(0); });
    loop.exec();
    return ok;
}

// One curl process, one request per chunk file, the same form fields and
// range, and no wait for "100 Continue" (the client asks for none); curl
// reports how long each took.
bool curlChunks(const QString &link, const QStringList &chunks, qint64 size, const QString &configPath,
                ChunkTimes *times)
{
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&config);
    qint64 offset = 0;
    for (const QString &chunk : chunks) {
        const qint64 length = QFileInfo(chunk).size();
        if (offset > 0)
            out << "next\n";
        out << "url = \"" << link << "?ret-json=1\"\n"
            << "form = \"make_parent_dir=1\"\n"
            << "form = \"upload_id=curl-run\"\n"
            << "form = \"parent_dir=/\"\n"
            << "form = \"file=@" << chunk << ";filename=curl.bin;type=application/octet-stream\"\n"
            << "header = \"Expect:\"\n"
            << "header = \"Content-Range: bytes " << offset << "-" << offset + length - 1 << "/" << declaredTotal(size)
            << "\"\n"
            << "output = \"/dev/null\"\n"
            << "write-out = \"%{time_total}\\n\"\n";
        offset += length;
    }
    out.flush();
    config.close();
    QByteArray output;
    const int code = bench::run(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-K"),
                                                         configPath},
                                &output);
    if (code != 0) {
        std::fprintf(stderr, "curl: %s\n", output.constData());
        return false;
    }
    for (const QByteArray &line : output.split('\n')) {
        if (!line.isEmpty())
            times->append(line.toDouble() * 1000);
    }
    return true;
}

// The shortest of the rounds that succeeded, in s; 0 when none did.
double bestOf(const QVector<double> &secs, const QVector<bool> &ok)
{
    double best = 0;
    for (int round = 0; round < secs.size(); ++round) {
        if (ok.at(round) && (best == 0 || secs.at(round) < best))
            best = secs.at(round);
    }
    return best;
}

void printTotal(const char *side, qint64 size, double best, const QVector<bool> &ok)
{
    const int failed = ok.count(false);
    if (best > 0)
        std::printf("  %s %.2f s, %.1f MiB/s", side, best, bench::mibPerSecond(size, best));
    else
        std::printf("  %s no round succeeded", side);
    if (failed > 0)
        std::printf(" (%d of %d rounds FAILED)", failed, int(ok.size()));
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * kChunk;
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    const QString work = home.path() + QStringLiteral("/work");
    QDir().mkpath(work + QStringLiteral("/chunks"));
    const QString big = work + QStringLiteral("/big.bin");
    if (!bench::makeBigFile(big, size))
        return 1;
    QStringList chunks;
    {
        QFile in(big);
        in.open(QIODevice::ReadOnly);
        for (int i = 0; !in.atEnd(); ++i) {
            QFile chunk(QStringLiteral("%1/chunks/%2").arg(work).arg(i, 5, 10, QLatin1Char('0')));
            chunk.open(QIODevice::WriteOnly);
            chunk.write(in.read(kChunk));
            chunks << chunk.fileName();
        }
    }

    FakeServerOptions options = drivefixture::serverOptions();
    options.keepRequestBodies = false;
    bench::ServerProcess server(options, [](FakeServer &s) { drivefixture::serveDocs(s, kLib); });
    if (!server.port())
        return 1;

    QApplication app(argc, argv);
    const Account account = drivefixture::accountFor(server.url());
    const QString link = uploadLink(account, size);
    if (link.isEmpty())
        return 1;
    const qint64 rssBefore = bench::peakRssKiB();

    const int rounds = 3;
    QVector<double> clientSecs(rounds);
    QVector<double> curlSecs(rounds);
    QVector<bool> clientRoundOk(rounds);
    QVector<bool> curlRoundOk(rounds);
    QVector<ChunkTimes> clientTimes(rounds);
    QVector<ChunkTimes> curlTimes(rounds);
    QVector<double> clientCpu(rounds);
    QVector<double> curlCpu(rounds);
    for (int round = 0; round < rounds; ++round) {
        const double ownBefore = bench::cpuSeconds(RUSAGE_SELF) * 1e3;
        clientSecs[round] = bench::seconds(
            [&] { clientRoundOk[round] = clientChunks(account, link, big, size, &clientTimes[round]); });
        clientCpu[round] = bench::cpuSeconds(RUSAGE_SELF) * 1e3 - ownBefore;
        const double childrenBefore = bench::cpuSeconds(RUSAGE_CHILDREN) * 1e3;
        curlSecs[round] = bench::seconds([&] {
            curlRoundOk[round] = curlChunks(link, chunks, size, work + QStringLiteral("/curl.conf"), &curlTimes[round]);
        });
        curlCpu[round] = bench::cpuSeconds(RUSAGE_CHILDREN) * 1e3 - childrenBefore;
    }
    const qint64 rssAfterChunks = bench::peakRssKiB();

    // The whole task: existence check, hash, fast-upload offer, chunks.
    FileMgr::instance()->setAccount(account);
    const QString local = SettingMg::instance()->fileDataDir() + QStringLiteral("/7/") + kLib + QStringLiteral("/task.bin");
    QDir().mkpath(QFileInfo(local).path());
    ::link(QFile::encodeName(big).constData(), QFile::encodeName(local).constData());
    bool taskOk = false;
    const double taskSecs = bench::seconds([&] {
        QEventLoop loop;
        QObject::connect(FileMgr::instance(), &FileMgr::signal_upload_done, &loop, [&] {
            taskOk = true;
            loop.quit();
        });
        FileMgr::instance()->addUploadTask(kLib, QStringLiteral("/task.bin"), local, 0);
        FileMgr::instance()->startScheduler();
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        const QtMessageHandler previous = qInstallMessageHandler(recordTaskChunk);
        loop.exec();
        qInstallMessageHandler(previous);
    });

    const double clientBest = bestOf(clientSecs, clientRoundOk);
    const double curlBest = bestOf(curlSecs, curlRoundOk);
    std::printf("chunked upload of %lld MiB to the fake server (best of the rounds that succeeded, of %d)\n",
                size / kChunk, rounds);
    printTotal("client chunks:", size, clientBest, clientRoundOk);
    printTotal("curl chunks:  ", size, curlBest, curlRoundOk);
    if (clientBest > 0 && curlBest > 0)
        std::printf("  ratio client/curl throughput: %.2f\n", curlBest / clientBest);
    else
        std::printf("  no ratio: one side had no round that succeeded\n");
    for (int round = 0; round < rounds; ++round) {
        if (!clientRoundOk[round] || !curlRoundOk[round]) {
            std::printf("  round %d: %s%s\n", round + 1, clientRoundOk[round] ? "" : "client FAILED ",
                        curlRoundOk[round] ? "" : "curl FAILED");
            continue;
        }
        std::printf("  round %d: first chunk takes client %.1f ms, curl %.1f ms; later chunks (median) "
                    "client %.1f ms, curl %.1f ms\n",
                    round + 1, firstChunk(clientTimes[round]), firstChunk(curlTimes[round]),
                    medianLaterChunk(clientTimes[round]), medianLaterChunk(curlTimes[round]));
        std::printf("           nine in ten later chunks within: client %.1f ms, curl %.1f ms\n",
                    slowLaterChunk(clientTimes[round]), slowLaterChunk(curlTimes[round]));
        std::printf("           chunks by quarter of the file (median ms): client %s, curl %s\n",
                    qPrintable(quarterMedians(clientTimes[round])), qPrintable(quarterMedians(curlTimes[round])));
        std::printf("           CPU per chunk: client %.2f ms, curl %.2f ms\n", clientCpu[round] / (size / kChunk),
                    curlCpu[round] / (size / kChunk));
    }
    std::printf("  whole upload task (hash, offer, chunks): %.2f s, %.1f MiB/s%s\n", taskSecs,
                bench::mibPerSecond(size, taskSecs), taskOk ? "" : " (FAILED)");
    std::printf("  task (from answer to answer): first chunk %.1f ms; later chunks (median) %.1f ms, nine in ten "
                "within %.1f ms\n",
                firstChunk(taskTimes()), medianLaterChunk(taskTimes()), slowLaterChunk(taskTimes()));
    std::printf("  client peak RSS: %lld KiB before, %lld KiB after the chunks, %lld KiB after the task\n", rssBefore,
                rssAfterChunks, bench::peakRssKiB());
    const bool allOk = !clientRoundOk.contains(false) && !curlRoundOk.contains(false);
    return allOk && taskOk ? 0 : 1;
}
