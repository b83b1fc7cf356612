// The fake server's cost as its library grows: a listing, a copy and a move
// of a small folder (10 files), and a paste (a copy of 1000 files by name in
// one request), with 1k, 10k and 100k other items in the library. curl times
// every request itself (time_total) and each figure is a median of the
// rounds; nginx, in the same run, serving a file of the size of the same
// answer, gives the ratio. A cost that follows what the request touches keeps
// the ratio flat as the library grows.
//
//   bench_fakeserver [rounds] [other items...]     (15; 1000 10000 100000)

#include "benchsupport.h"
#include "nginx.h"
#include "utils/token-wrapper.h"
#include "utils/utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <vector>

namespace {

const QString kLib = QStringLiteral("eeee5555-0000-4000-8000-000000000005");
const qint64 T = 1600000000;
const int kSmall = 10;
const int kPasted = 1000;
const int kPasteRounds = 3;

QString pastedName(int i)
{
    return QStringLiteral("Report %1.txt").arg(i, 4, 10, QLatin1Char('0'));
}

// `others` files in folders of 100, beside the folders the requests use.
FakeLibrary libraryWith(int others, int rounds)
{
    FakeLibrary library(kLib, QStringLiteral("Docs"));
    for (int i = 0; i < others; ++i)
        library.writeFile(QStringLiteral("/others/%1/f%2.txt").arg(i / 100).arg(i), "other", T, true);
    for (int i = 0; i < kSmall; ++i)
        library.writeFile(QStringLiteral("/a/small/s%1.txt").arg(i), "small " + QByteArray::number(i), T, true);
    library.makeFolder(QStringLiteral("/b"), T);
    library.makeFolder(QStringLiteral("/copies"), T);
    for (int i = 0; i < kPasted; ++i)
        library.writeFile("/paste/" + pastedName(i), "pasted " + pastedName(i).toUtf8(), T, true);
    for (int round = 0; round < rounds; ++round)
        library.makeFolder(QStringLiteral("/pasted/%1").arg(round), T);
    return library;
}

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// One request as curl arguments, signed as the client signs; curl writes
// its status, size and time on a line of its own.
QStringList request(const QUrl &server, const QString &pathAndQuery, const QString &form = QString())
{
    const QString method = form.isEmpty() ? QStringLiteral("get") : QStringLiteral("post");
    const QString date = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'hhmmss'Z'"));
    const QString token = encryptForServer(drivefixture::kToken);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    const QString digest = md5Hex(host + '\n' + method + '\n' + date + '\n' + token + '\n');
    QStringList arguments{QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                          QStringLiteral("-w"), QStringLiteral("%{http_code} %{size_download} %{time_total}\\n"),
                          QStringLiteral("-H"), "Authorization: Token " + token,
                          QStringLiteral("-H"), "x-share-date: " + date,
                          QStringLiteral("-H"), "x-share-digest: " + digest};
    if (!form.isEmpty())
        arguments << QStringLiteral("--data") << form;
    return arguments << server.toString() + pathAndQuery;
}

QStringList plainGet(const QString &url)
{
    return {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
            QStringLiteral("%{http_code} %{size_download} %{time_total}\\n"), url};
}

struct Timed
{
    double medianMs = -1; // -1: a request failed
    qint64 bytes = 0;     // of the last answer
};

// The requests one after another in one curl, each timed by curl.
Timed runCurl(const std::vector<QStringList> &requests)
{
    QStringList arguments;
    for (const QStringList &one : requests) {
        if (!arguments.isEmpty())
            arguments << QStringLiteral("--next");
        arguments << one;
    }
    QByteArray output;
    if (bench::run(QStringLiteral("curl"), arguments, &output) != 0)
        return {};
    std::vector<double> times;
    Timed timed;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3)
            continue;
        if (fields.at(0) != "200")
            return {};
        timed.bytes = fields.at(1).toLongLong();
        times.push_back(fields.at(2).toDouble() * 1000);
    }
    if (times.size() != requests.size())
        return {};
    timed.medianMs = bench::median(times);
    return timed;
}

// nginx's median for a file of the answer's size.
double nginxMs(const QString &www, quint16 port, qint64 bytes, int rounds)
{
    const QString name = QStringLiteral("answer-%1.json").arg(bytes);
    QFile file(www + '/' + name);
    if (!file.exists() && (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(int(bytes), 'x')) != bytes))
        return -1;
    file.close();
    return runCurl(std::vector<QStringList>(size_t(rounds),
                                            plainGet(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(name))))
        .medianMs;
}

// Each kind of request, with `others` other items in the library.
std::map<QString, Timed> measure(int others, int rounds)
{
    FakeServer server(drivefixture::serverOptions());
    server.addToken(drivefixture::kToken);
    server.model().addLibrary(libraryWith(others, kPasteRounds));
    if (!server.start())
        return {};
    const QUrl url = server.url();
    const QString lib = "/api2/repos/" + kLib;
    const QString toLib = "dst_repo=" + kLib + "&sync=1";
    std::map<QString, Timed> figures;

    figures["listing"] = runCurl(std::vector<QStringList>(
        size_t(rounds), request(url, lib + "/dir/?p=" + encoded("/a/small") + "&start=0&limit=1000&sort=0")));
    figures["copy"] = runCurl(std::vector<QStringList>(
        size_t(rounds), request(url, lib + "/fileops/copy/?p=%2Fa", toLib + "&dst_dir=%2Fcopies&file_names=small")));
    std::vector<QStringList> moves;
    for (int round = 0; round < rounds; ++round) {
        const bool there = round % 2 == 1;
        moves.push_back(request(url, lib + "/fileops/move/?p=" + (there ? "%2Fb" : "%2Fa"),
                                toLib + "&dst_dir=" + (there ? "%2Fa" : "%2Fb") + "&file_names=small"));
    }
    figures["move"] = runCurl(moves);
    QStringList names;
    for (int i = 0; i < kPasted; ++i)
        names << pastedName(i);
    std::vector<QStringList> pastes;
    for (int round = 0; round < kPasteRounds; ++round) {
        pastes.push_back(request(url, lib + "/fileops/copy/?p=%2Fpaste",
                                 toLib + "&dst_dir=" + encoded(QStringLiteral("/pasted/%1").arg(round))
                                     + "&file_names=" + encoded(names.join(':'))));
    }
    figures["paste"] = runCurl(pastes);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 15;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    QTemporaryDir home;
    if (!bench::prepareEnvironment(home))
        return 2;
    QCoreApplication app(argc, argv);
    const QString web = home.path() + QStringLiteral("/nginx");
    QDir().mkpath(web + QStringLiteral("/www"));
    const quint16 nginxPort = bench::freePort();
    Nginx nginx(web, nginxPort);
    if (!bench::listens(nginxPort))
        return 1;

    std::printf("the fake server against nginx serving an answer of the same size; medians of %d rounds "
                "(the paste: %d), timed by curl\n",
                rounds, kPasteRounds);
    std::printf("%12s  %-8s %12s %10s %8s\n", "other items", "request", "fake ms", "nginx ms", "ratio");
    std::map<QString, std::vector<double>> ratios;
    bool failed = false;
    for (const int others : sizes) {
        for (const auto &figure : measure(others, rounds)) {
            const double peer = nginxMs(web + QStringLiteral("/www"), nginxPort, figure.second.bytes,
                                        rounds);
            const bool ok = figure.second.medianMs >= 0 && peer > 0;
            failed = failed || !ok;
            const double ratio = ok ? figure.second.medianMs / peer : 0;
            ratios[figure.first].push_back(ratio);
            std::printf("%12d  %-8s %12.2f %10.3f %8.1f%s\n", others, qPrintable(figure.first),
                        figure.second.medianMs, peer, ratio, ok ? "" : "  (a request failed)");
            std::fflush(stdout);
        }
    }
    if (sizes.size() > 1) {
        std::printf("ratio at %d other items over the ratio at %d:\n", sizes.back(), sizes.front());
        for (const auto &r : ratios)
            std::printf("  %-8s %.2f\n", qPrintable(r.first), r.second.front() > 0 ? r.second.back() / r.second.front() : 0.0);
    }
    return failed ? 1 : 0;
}
