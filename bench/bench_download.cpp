// A large download (1 GiB unless the first argument gives MiB) from nginx on
// loopback, through the client's download task into its cache, against
// `curl -o` of the same address onto the same disk. The fake server (in a
// child process) answers the file's detail and gives nginx's address as the
// download link. Run by hand: bench_download [MiB]

#include "benchsupport.h"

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

// nginx with its own configuration and files in dir, on port; stopped with the object.
class Nginx
{
public:
    Nginx(const QString &dir, quint16 port)
    {
        for (const char *sub : {"logs", "tmp"})
            QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
        QFile config(dir + QStringLiteral("/nginx.conf"));
        config.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QTextStream(&config) << "worker_processes 1;\n"
                             << (::geteuid() == 0 ? "user root;\n" : "")
                             << "pid " << dir << "/nginx.pid;\n"
                             << "error_log " << dir << "/logs/error.log;\n"
                             << "events { worker_connections 64; }\n"
                             << "http {\n"
                             << "  access_log off;\n  sendfile on;\n"
                             << "  client_body_temp_path " << dir << "/tmp/body;\n"
                             << "  proxy_temp_path " << dir << "/tmp/proxy;\n"
                             << "  fastcgi_temp_path " << dir << "/tmp/fastcgi;\n"
                             << "  uwsgi_temp_path " << dir << "/tmp/uwsgi;\n"
                             << "  scgi_temp_path " << dir << "/tmp/scgi;\n"
                             << "  server { listen 127.0.0.1:" << port << "; root " << dir << "/www; }\n"
                             << "}\n";
        config.close();
        m_process.start(QStringLiteral("/usr/sbin/nginx"),
                        {QStringLiteral("-p"), dir, QStringLiteral("-e"), dir + QStringLiteral("/logs/error.log"),
                         QStringLiteral("-c"), config.fileName(), QStringLiteral("-g"), QStringLiteral("daemon off;")});
        m_process.waitForStarted(10000);
    }

    ~Nginx()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
};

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

    bool clientOk = true;
    bool curlOk = true;
    double clientBest = 1e9;
    double curlBest = 1e9;
    for (int round = 0; round < 3; ++round) {
        clientBest = qMin(clientBest, bench::seconds([&] { clientOk = clientDownload(local) && clientOk; }));
        clientOk = clientOk && QFileInfo(local).size() == size;
        QFile::remove(curlTarget);
        curlBest = qMin(curlBest, bench::seconds([&] {
                            curlOk = bench::run(QStringLiteral("curl"), {QStringLiteral("-sSf"), QStringLiteral("-o"),
                                                                         curlTarget, address})
                                         == 0
                                     && curlOk;
                        }));
        curlOk = curlOk && QFileInfo(curlTarget).size() == size;
    }
    const bool same = bench::run(QStringLiteral("cmp"), {local, web + QStringLiteral("/www/big.bin")}) == 0;

    std::printf("download of %lld MiB from nginx on loopback into the cache (best of 3)\n", size >> 20);
    std::printf("  client: %.2f s, %.1f MiB/s%s\n", clientBest, bench::mibPerSecond(size, clientBest),
                clientOk && same ? "" : " (FAILED)");
    std::printf("  curl -o: %.2f s, %.1f MiB/s%s\n", curlBest, bench::mibPerSecond(size, curlBest),
                curlOk ? "" : " (FAILED)");
    std::printf("  ratio client/curl throughput: %.2f\n", curlBest / clientBest);
    std::printf("  client peak RSS: %lld KiB before, %lld KiB after\n", rssBefore, bench::peakRssKiB());
    return clientOk && curlOk && same ? 0 : 1;
}
