#include "certs-mgr.h"
#include "api-handlers.h"
#include "api/api-client.h"
#include "api/reply-timeout.h"
#include "common/apitestsupport.h"
#include "common/filemode.h"
#include "common/sqlitefile.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "fakeserver.h"
#include "mgr/configmsg.h"
#include "utils/cert-utils.h"
#include "view/ssl-confirm-dialog.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QTimer>

#include <memory>


namespace {

QSslCertificate freshCertificate()
{
    return QSslCertificate(SelfSignedCertificate().pem());
}

QSslCertificate certificateOf(const FakeServer &server)
{
    return QSslCertificate(server.certificatePem());
}

QUrl at(const FakeServer &server, const QString &path)
{
    return QUrl(server.url().toString() + path);
}

// Answers each certificate question from a timer, the way a user would, once.
class DialogAnswerer : public QObject
{
public:
    int seen = 0;
    QString fingerprintText;
    std::function<void()> whileOpen;

    explicit DialogAnswerer(bool accept) : accept(accept)
    {
        connect(&timer, &QTimer::timeout, this, [this] { answer(); });
        timer.start(10);
    }

private:
    void answer()
    {
        auto *dialog = qobject_cast<SslConfirmDialog *>(QApplication::activeModalWidget());
        // whileOpen may run loops of its own, in which the timer fires again.
        if (!dialog || answering)
            return;
        answering = true;
        ++seen;
        fingerprintText = dialog->findChild<QLabel *>("fingerprintLabel")->text();
        if (whileOpen)
            whileOpen();
        accept ? dialog->accept() : dialog->reject();
        answering = false;
    }

    bool accept;
    bool answering = false;
    QTimer timer;
};

// One request of the API client, its SSL errors settled by the application's
// handler; its outcome as "success:<status>", "network:<code>" or "failed:<code>".
// The client is dropped with deleteLater once it has failed, as owners do.
struct Sent {
    QPointer<CorvaneApiClient> client = new CorvaneApiClient;
    QString outcome;

    Sent()
    {
        QObject::connect(client, &CorvaneApiClient::requestSuccess, client, [this](QNetworkReply &reply) {
            outcome = QStringLiteral("success:%1").arg(reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        });
        QObject::connect(client, &CorvaneApiClient::networkError, client,
                         [this](const QNetworkReply::NetworkError &error, const QString &) {
                             outcome = QStringLiteral("network:%1").arg(int(error));
                             client->deleteLater();
                         });
        QObject::connect(client, &CorvaneApiClient::requestFailed, client, [this](int code) {
            outcome = QStringLiteral("failed:%1").arg(code);
            client->deleteLater();
        });
    }
    ~Sent() { delete client.data(); }
    Sent(const Sent &) = delete;
    Sent &operator=(const Sent &) = delete;

    bool done() { return QTest::qWaitFor([this] { return !outcome.isEmpty(); }, waits::kSucceedsMs); }
};

// Whether the handler runs right now, and whether a reply was freed while it ran.
bool inSslHandler = false;
bool replyFreedInSslHandler = false;
// Every reply the handler saw, to show that none outlives its request.
QList<QPointer<QNetworkReply>> repliesSeen;

int watchedSslHandler(const QString &errorsText, const QSslCertificate &peer, QNetworkReply *reply)
{
    const QPointer<QNetworkReply> alive(reply);
    repliesSeen.append(alive);
    inSslHandler = true;
    const int result = onApiSslErrorsHook(errorsText, peer, reply);
    inSslHandler = false;
    if (!alive)
        replyFreedInSslHandler = true;
    return result;
}

// Every client with a network manager of its own (a shared one may resume a
// TLS session and skip the handler), or the process's shared managers.
void useManagers(bool ownManagers)
{
    CorvaneApiClient::setGlobalOptions(watchedSslHandler, QStringLiteral("PCDRIVER"), ownManagers);
}

QString certsDbPath()
{
    return configMsg::instance()->configDir() + "/certs.db";
}

QStringList certsColumn(const QString &sql)
{
    return testenv::SqliteFile(certsDbPath()).column(sql);
}

QString md5(const QSslCertificate &certificate)
{
    return certificateDigestText(certificate, QCryptographicHash::Md5);
}

} // namespace

class TestCertsMgr : public QObject
{
    Q_OBJECT

    QSslCertificate first = freshCertificate();
    QSslCertificate second = freshCertificate();
    FakeServer server{apitest::serverOptions(true)};
    FakeServer plain{apitest::serverOptions(false)};

    QString storedText() const
    {
        return certsColumn("SELECT cert FROM Certs WHERE url = '" + normalizedCertUrl(server.url()) + "'").join("|");
    }

    // A fresh HTTPS server whose certificate nobody has been asked about.
    static std::unique_ptr<FakeServer> stranger()
    {
        auto https = std::make_unique<FakeServer>(apitest::serverOptions(true));
        if (https->start() != 0)
            https->addFault(FaultRule::answer("/", 200, "{}", FaultRule::Match::Prefix));
        return https;
    }

private slots:
    void initTestCase()
    {
        apitest::useServerSecrets();
        QVERIFY(server.start() != 0);
        QVERIFY(plain.start() != 0);
        server.addFault(FaultRule::answer("/", 200, "{}", FaultRule::Match::Prefix));
        plain.addFault(FaultRule::answer("/", 200, "{}", FaultRule::Match::Prefix));
    }

    // Runs first: nothing exists yet.
    void firstStartMakesFolderAndTable()
    {
        const QString dir = configMsg::instance()->configDir();
        QVERIFY(!QFileInfo::exists(dir));
        QCOMPARE(CertsMgr::instance()->start(), 0);
        QCOMPARE(testenv::fileMode(dir), 0700);
        QCOMPARE(testenv::fileMode(dir + "/certs.db"), 0600);
        QCOMPARE(certsColumn("SELECT sql FROM sqlite_master WHERE type = 'table'"),
                 QStringList{"CREATE TABLE Certs (url VARCHAR(255) PRIMARY KEY, cert TEXT)"});
    }

    void init()
    {
        useManagers(true);
        ReplyTimeout::setTimeScale(1.0);
        server.clearRequests();
    }

    void serverKey_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::newRow("path dropped") << "https://Files.Example.test/a/b?x=1#f" << "https://files.example.test";
        QTest::newRow("other path, same key") << "https://files.example.test/" << "https://files.example.test";
        QTest::newRow("explicit default port") << "https://files.example.test:443/x" << "https://files.example.test:443";
        QTest::newRow("other port") << "https://files.example.test:8443" << "https://files.example.test:8443";
        QTest::newRow("other scheme") << "http://files.example.test/a" << "http://files.example.test";
        QTest::newRow("user info dropped") << "https://u:p@files.example.test/a" << "https://files.example.test";
    }
    void serverKey()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QCOMPARE(normalizedCertUrl(QUrl(url)), key);
    }

    void base64Pem()
    {
        const QString text = certToBase64Pem(first);
        QVERIFY(!text.contains('\n'));
        QCOMPARE(QByteArray::fromBase64(text.toLatin1()), first.toPem());
        QCOMPARE(certFromBase64Pem(text.toLatin1().constData()), first);
        QVERIFY(certFromBase64Pem(nullptr).isNull());
        QVERIFY(certFromBase64Pem("bm90IGEgY2VydGlmaWNhdGU=").isNull());
    }

    void storedRowsLoadAndBadRowsStay()
    {
        {
            testenv::SqliteFile db(certsDbPath());
            QVERIFY(db.exec("INSERT INTO Certs VALUES ('https://loaded.test:9443', '" + certToBase64Pem(second) + "')"));
            QVERIFY(db.exec("INSERT INTO Certs VALUES ('https://broken.test', 'garbage')"));
        }

        QCOMPARE(CertsMgr::instance()->loadCertificates(), 2);
        QCOMPARE(CertsMgr::instance()->getCertificate(QUrl("https://loaded.test:9443/any/path")), second);
        QVERIFY(CertsMgr::instance()->getCertificate(QUrl("https://loaded.test/any/path")).isNull());
        QVERIFY(CertsMgr::instance()->getCertificate(QUrl("https://broken.test")).isNull());
        QCOMPARE(certsColumn("SELECT url FROM Certs WHERE url = 'https://broken.test'").size(), 1);
    }

    // First sight asks; refusing fails the request and remembers nothing,
    // accepting sends it again and remembers the certificate.
    void firstSightAsks_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("refused") << false;
        QTest::newRow("accepted") << true;
    }
    void firstSightAsks()
    {
        QFETCH(bool, accept);
        DialogAnswerer user(accept);
        Sent sent;
        sent.client->get(at(server, "/api2/repos/"));
        QVERIFY(sent.done());
        QCOMPARE(user.seen, 1);
        QCOMPARE(sent.outcome, accept ? QString("success:200") : QString("network:5"));
        QCOMPARE(server.requestsTo("/api2/repos/").size(), accept ? 1 : 0);
        QVERIFY(user.fingerprintText.contains(md5(certificateOf(server))));
        QVERIFY(!user.fingerprintText.contains("Previous"));
        const QSslCertificate trusted = accept ? certificateOf(server) : QSslCertificate();
        QCOMPARE(CertsMgr::instance()->getCertificate(server.url()), trusted);
        QCOMPARE(storedText(), accept ? certToBase64Pem(trusted) : QString());
    }

    void equalCertificatePassesSilently()
    {
        DialogAnswerer user(false);
        Sent sent;
        sent.client->get(at(server, "/api2/other/path/"));
        QVERIFY(sent.done());
        QCOMPARE(user.seen, 0);
        QCOMPARE(sent.outcome, QString("success:200"));
        QCOMPARE(server.requestsTo("/api2/other/path/").size(), 1);
    }

    void changedCertificateAsksAgain_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("refused keeps the old one") << false;
        QTest::newRow("accepted replaces it") << true;
    }
    void changedCertificateAsksAgain()
    {
        QFETCH(bool, accept);
        const QSslCertificate previous = certificateOf(server);
        CertsMgr::instance()->saveCertificate(server.url(), previous);
        QVERIFY(server.renewCertificate());
        const QSslCertificate current = certificateOf(server);

        DialogAnswerer user(accept);
        Sent sent;
        sent.client->get(at(server, "/api2/repos/"));
        QVERIFY(sent.done());
        QCOMPARE(user.seen, 1);
        QCOMPARE(sent.outcome, accept ? QString("success:200") : QString("network:5"));
        QVERIFY(user.fingerprintText.contains("Current RSA key fingerprint is " + md5(current)));
        QVERIFY(user.fingerprintText.contains("Previous RSA key fingerprint is " + md5(previous)));
        QCOMPARE(server.requests().size(), accept ? 1 : 0);
        const QSslCertificate trusted = accept ? current : previous;
        QCOMPARE(CertsMgr::instance()->getCertificate(server.url()), trusted);
        QCOMPARE(storedText(), certToBase64Pem(trusted));
    }

    // Every request that meets the certificate while its question is open waits
    // for the one answer: API calls, downloads and uploads, each kind on its own
    // network manager, and a second API call on the first one's.
    void oneQuestionForEveryWaitingRequest_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("refused fails them all") << false;
        QTest::newRow("accepted sends them all again") << true;
    }
    void oneQuestionForEveryWaitingRequest()
    {
        QFETCH(bool, accept);
        const auto https = stranger();
        QTemporaryFile local;
        QVERIFY(local.open() && local.write("content") == 7 && local.flush());
        useManagers(false);
        apitest::LogCapture log;
        DialogAnswerer user(accept);
        // Answered once all four wait; Qt shows the certificate to some of them
        // only, and fails the others queued behind their handshake.
        bool allWaited = false;
        user.whileOpen = [&] {
            allWaited = QTest::qWaitFor(
                [] { return apitest::LogCapture::linesWith(" to be trusted").size() == 4; }, waits::kSucceedsMs);
        };

        Sent api, secondApi, download, upload;
        api.client->get(at(*https, "/api2/repos/"));
        secondApi.client->get(at(*https, "/api2/repos/x/dir/"));
        download.client->download(at(*https, "/files/a.bin"));
        upload.client->postMultipart(at(*https, "/upload-api/x"), "/", QString(), "a.txt", local.fileName(), 0);
        for (Sent *sent : {&api, &secondApi, &download, &upload})
            QVERIFY(sent->done());

        QVERIFY(allWaited);
        QCOMPARE(user.seen, 1);
        const QStringList outcomes{api.outcome, secondApi.outcome, download.outcome, upload.outcome};
        const QString expected = accept ? QString("success:200") : QString("network:5");
        QCOMPARE(outcomes, QStringList({expected, expected, expected, expected}));
        QCOMPARE(https->requests().size(), accept ? 4 : 0);
        QCOMPARE(CertsMgr::instance()->getCertificate(https->url()),
                 accept ? certificateOf(*https) : QSslCertificate());
    }

    // A server, or anyone on the path, that shows a new certificate at every
    // handshake: one question for it at a time, however many requests meet
    // one. They all wait for its answer; a refusal fails them all, and after
    // a trust each is sent again and asked about what it meets then, once the
    // question has closed.
    void oneQuestionAtATimePerServer_data()
    {
        QTest::addColumn<QList<bool>>("answers"); // the user's, in order
        QTest::newRow("refused") << QList<bool>{false};
        QTest::newRow("trusted, then refused") << QList<bool>{true, false};
        QTest::newRow("trusted twice, then refused") << QList<bool>{true, true, false};
    }
    void oneQuestionAtATimePerServer()
    {
        QFETCH(QList<bool>, answers);
        FakeServerOptions options = apitest::serverOptions(true);
        options.certificatePerHandshake = true;
        FakeServer changing(options);
        QVERIFY(changing.start() != 0);
        changing.addFault(FaultRule::answer("/", 200, "{}", FaultRule::Match::Prefix));
        useManagers(false);
        apitest::LogCapture log;
        const int requests = 4;
        std::vector<std::unique_ptr<Sent>> sent;
        int questions = 0;
        int mostOpen = 0;
        int waitsAnswered = 0; // the waits logged before the last answer
        QStringList fingerprints;
        // Answers once every request still under way waits, as a user slower
        // than the network would; refuses a question opened inside another.
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<SslConfirmDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            int open = 0;
            for (QWidget *widget : QApplication::topLevelWidgets())
                open += qobject_cast<SslConfirmDialog *>(widget) && widget->isVisible();
            mostOpen = qMax(mostOpen, open);
            if (open > 1) {
                dialog->reject();
                return;
            }
            const int waits = apitest::LogCapture::linesWith(" to be trusted").size();
            const int pending = int(std::count_if(sent.begin(), sent.end(), [](const auto &each) {
                return each->outcome.isEmpty();
            }));
            if (waits - waitsAnswered < pending)
                return;
            waitsAnswered = waits;
            fingerprints << dialog->findChild<QLabel *>("fingerprintLabel")->text();
            answers.value(questions++, false) ? dialog->accept() : dialog->reject();
        });
        user.start(10);

        // API calls on one network manager, downloads on another.
        for (int i = 0; i < requests; ++i) {
            sent.push_back(std::make_unique<Sent>());
            const QUrl url = at(changing, QStringLiteral("/api2/repos/r%1/").arg(i));
            i % 2 ? sent.back()->client->download(url) : sent.back()->client->get(url);
        }
        for (const auto &each : sent) {
            QVERIFY(each->done());
            QCOMPARE(each->outcome, QString("network:5"));
        }

        QCOMPARE(questions, answers.size());
        QCOMPARE(mostOpen, 1);
        QVERIFY(changing.requests().isEmpty());
        // Every later question names the certificate trusted just before.
        for (int i = 1; i < fingerprints.size(); ++i)
            QVERIFY2(fingerprints.at(i).contains("Previous RSA key fingerprint"), qPrintable(fingerprints.at(i)));
        QCOMPARE(CertsMgr::instance()->getCertificate(changing.url()).isNull(), answers.size() == 1);
    }

    // A request sent again once its certificate is trusted lets go of the
    // reply that failed; on the process's shared managers nothing else would.
    void aRequestSentAgainDropsItsFailedReply_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("get") << "get";
        QTest::newRow("getJson") << "getJson";
    }
    void aRequestSentAgainDropsItsFailedReply()
    {
        QFETCH(QString, call);
        const auto https = stranger();
        useManagers(false);
        repliesSeen.clear();
        DialogAnswerer user(true);
        Sent sent;
        const QUrl url = at(*https, "/api2/repos/");
        call == "get" ? sent.client->get(url) : sent.client->getJson(url);
        QVERIFY(sent.done());
        QCOMPARE(sent.outcome, QStringLiteral("success:200"));
        QVERIFY(repliesSeen.size() >= 2); // the one that failed, the one sent again
        TRY_VERIFY(repliesSeen.first().isNull());
    }

    // The question is asked outside Qt's SSL-error signal: while it stays open,
    // other requests of the same network manager go on, and a request waiting
    // for it ends at its own time-out and is dropped by its owner, with no reply
    // freed under the handler. The late answer still holds for later requests.
    // The time-out also covers the handshake that comes before the question:
    // it is as long as any wait that should succeed.
    void questionOpenPastTheTimeOut()
    {
        const auto https = stranger();
        useManagers(false);
        replyFreedInSslHandler = false;
        bool openInHandler = true;
        bool waitingDropped = false;
        QString otherOutcome;
        QString waitingOutcome;

        Sent waiting;
        DialogAnswerer user(true);
        user.whileOpen = [&] {
            openInHandler = inSslHandler;
            Sent other;
            // Without a time-out of its own: a stalled manager would hold it.
            other.client->setNoTimeout(true);
            other.client->get(at(plain, "/api2/other/"));
            other.done();
            otherOutcome = other.outcome;
            waitingDropped = QTest::qWaitFor([&] { return !waiting.client; }, 2 * waits::kSucceedsMs);
            waitingOutcome = waiting.outcome;
        };
        waiting.client->setTimeout(waits::kSucceedsMs);
        waiting.client->get(at(*https, "/api2/repos/"));
        TRY_COMPARE(user.seen, 1);
        TRY_VERIFY(!QApplication::activeModalWidget());

        QVERIFY(!openInHandler);
        QCOMPARE(otherOutcome, QString("success:200"));
        QCOMPARE(waitingOutcome, QString("network:5"));
        QVERIFY(waitingDropped);
        QVERIFY(!replyFreedInSslHandler);
        QVERIFY(https->requests().isEmpty());
        QCOMPARE(CertsMgr::instance()->getCertificate(https->url()), certificateOf(*https));
        Sent later;
        later.client->get(at(*https, "/api2/repos/"));
        QVERIFY(later.done());
        QCOMPARE(later.outcome, QString("success:200"));
        QCOMPARE(user.seen, 1);
    }

    // An owner that ends a waiting request (a transfer stopped on an account
    // change) hears of its cancellation at once; the later answer sends nothing.
    void requestEndedWhileWaiting()
    {
        const auto https = stranger();
        const QUrl url = at(*https, "/files/a.bin");
        apitest::LogCapture log;
        Sent sent;
        QString outcomeOnAbort;
        DialogAnswerer user(true);
        user.whileOpen = [&] {
            if (!QTest::qWaitFor([] { return !apitest::LogCapture::linesWith(" to be trusted").isEmpty(); },
                                 waits::kSucceedsMs))
                return;
            // What a request's abort does with its client.
            sent.client->abort(url);
            sent.client->clearReply();
            outcomeOnAbort = sent.outcome;
        };
        sent.client->download(url);
        TRY_COMPARE(user.seen, 1);
        TRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(outcomeOnAbort, QString("network:5"));
        QTest::qWait(50);
        QVERIFY(https->requests().isEmpty());
    }

    // Runs last: without a database accepted certificates hold for this run only.
    void unopenableDatabase()
    {
        const QString path = certsDbPath();
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("failed to open certs database .*certs\\.db: "));
        QCOMPARE(CertsMgr::instance()->start(), -1);
        CertsMgr::instance()->saveCertificate(QUrl("https://late.test"), first);
        QCOMPARE(CertsMgr::instance()->getCertificate(QUrl("https://late.test/x")), first);
        QVERIFY(QFileInfo(path).isDir());
    }
};

TOVRIN_TEST_MAIN(TestCertsMgr)
#include "tst_certsmgr.moc"
