// The built program's end while it talks to its server over TLS: Qt's
// network threads must be over before the exit handlers clean up OpenSSL,
// and whatever runs is given up without a crash or a sanitizer report.

#include "common/driveprocessfixture.h"
#include "common/testmain.h"

#include <QSslCertificate>
#include <unistd.h>

using namespace driveprocessfixture;

namespace {

const QString kListings = "/api2/repos/" + kLib + "/dir/";
const int kListingPeers = 24;

QString folderOf(int peer)
{
    return "/folder" + QString::number(peer);
}

// Writes content over the drive file in blocks a bridge frame holds.
bool writeInBlocks(const QString &drivePath, const QByteArray &content)
{
    const int block = 256 << 10;
    for (int at = 0; at < content.size(); at += block) {
        const QByteArray part = content.mid(at, block);
        if (AppMgr::requestWriteFile(part.constData(), quint64(part.size()), quint64(at), drivePath) != part.size())
            return false;
    }
    return true;
}

} // namespace

class TestProcessEnd : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    // The account's server, over TLS, with a certificate the user trusted.
    std::unique_ptr<FakeServer> secure;

    int requestsTo(const QString &pathPrefix) const
    {
        const QList<RecordedRequest> requests = secure->requests();
        return int(std::count_if(requests.cbegin(), requests.cend(),
                                 [&](const RecordedRequest &request) { return request.path.startsWith(pathPrefix); }));
    }

private slots:
    void initTestCase()
    {
        initFixture();
        FakeServerOptions options = serverOptions();
        options.https = true;
        // The client reads and copies every certificate of a handshake: with a
        // long chain it is still at it, in Qt's network thread, when the end comes.
        options.chainCopies = 25;
        secure = std::make_unique<FakeServer>(options);
        secure->addToken(stored.token);
        secure->model().addLibrary(library(kLib, "Docs"));
        for (int i = 0; i < kListingPeers; ++i)
            secure->model().makeFolder(kLib, folderOf(i));
        secure->model().writeFile(kLib, "/big.bin", patterned(700000), T);
        QVERIFY(secure->start() != 0);
        QCOMPARE(CertsMgr::instance()->start(), 0);
        CertsMgr::instance()->saveCertificate(secure->url(), QSslCertificate(secure->certificatePem()));
    }

    void cleanup()
    {
        cleanupFixture();
        secure->clearFaults();
        secure->releaseHeld();
    }

    // SIGTERM, as a session that ends sends it, while a request runs on each
    // kind of connection the program keeps: Qt's for the API and for
    // downloads, each with a thread of its own, and an upload chunk's own.
    void sigtermWhileATlsRequestRunsEndsCleanly_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("a listing still trickling in") << "listing" << kListings;
        QTest::newRow("listings in their handshakes") << "listings" << kListings;
        QTest::newRow("an upload waiting for its answer") << "upload" << "/transfer/up/";
        QTest::newRow("a download still trickling in") << "download" << "/transfer/down/";
    }

    void sigtermWhileATlsRequestRunsEndsCleanly()
    {
        QFETCH(QString, work);
        QFETCH(QString, endpoint);
        Account saved = stored;
        saved.url = secure->url();
        QVERIFY(configMsg::instance()->saveAccount(saved));
        QProcess *driver = startDriver();
        startServing(driver);
        const int before = requestsTo(endpoint);
        QList<int> listingPeers;
        if (work == "listing") {
            // Far longer than any test waits: the listing is still coming at the end.
            FaultRule slow = FaultRule::trickle(kListings, 16, 1);
            slow.status = 200;
            slow.body = "[" + QByteArray(1 << 20, ' ') + "]";
            secure->addFault(slow);
            listingPeers << rawpeer::connectIdle(bridgePort);
            QVERIFY(listingPeers.last() >= 0);
            QVERIFY(sendAll(listingPeers.last(), frameOf("getAllRepoFiles|" + kLib + "|/")));
        } else if (work == "listings") {
            // A peer each, so that every connection Qt keeps for the server
            // is busy and more wait for one.
            for (int i = 0; i < kListingPeers; ++i) {
                listingPeers << rawpeer::connectIdle(bridgePort);
                QVERIFY(listingPeers.last() >= 0);
                QVERIFY(sendAll(listingPeers.last(), frameOf("getAllRepoFiles|" + kLib + "|" + folderOf(i))));
            }
        } else if (work == "upload") {
            secure->addFault(FaultRule::hold(endpoint, FaultRule::Match::Prefix));
            const QString item = docs("/up.bin");
            QCOMPARE(AppMgr::requestMsg("creatFile|" + item + "|32|0"), QByteArray("s_ok"));
            QVERIFY(writeInBlocks(item, patterned(3 << 20)));
            QCOMPARE(AppMgr::requestMsg("upload|" + item), QByteArray("s_ok"));
        } else {
            secure->addFault(FaultRule::trickle(endpoint, 16, 1, FaultRule::Match::Prefix));
            QCOMPARE(AppMgr::requestMsg("download|" + docs("/big.bin")), QByteArray("s_ok"));
        }
        QVERIFY(waitFor([&] { return requestsTo(endpoint) > before; }));
        QVERIFY(terminate(driver));
        for (const int peer : qAsConst(listingPeers))
            ::close(peer);
    }

    // A chunk's range is no line on the terminal of whoever started the client.
    void uploadWritesNothingToStandardOutput()
    {
        QProcess *driver = startDriver();
        startServing(driver);
        const QString item = "/chunks.bin";
        const QByteArray content = patterned((2 << 20) + 1);
        QCOMPARE(AppMgr::requestMsg("creatFile|" + docs(item) + "|32|0"), QByteArray("s_ok"));
        QVERIFY(writeInBlocks(docs(item), content));
        QCOMPARE(AppMgr::requestMsg("upload|" + docs(item)), QByteArray("s_ok"));
        QVERIFY(waitFor([&] { return server->model().fileContent(kLib, item) == content; }));
        QVERIFY(terminate(driver));
        QCOMPARE(driver->readAllStandardOutput(), QByteArray());
    }
};

TOVRIN_TEST_MAIN(TestProcessEnd)
#include "tst_processend.moc"
