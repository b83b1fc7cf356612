#include "certs-mgr.h"
#include "api-handlers.h"
#include "common/filemode.h"
#include "common/sqlitefile.h"
#include "common/testmain.h"
#include "fakeserver.h"
#include "mgr/configmsg.h"
#include "utils/cert-utils.h"
#include "view/ssl-confirm-dialog.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>


namespace {

QSslCertificate freshCertificate()
{
    return QSslCertificate(SelfSignedCertificate().pem());
}

FakeServerOptions httpsOptions()
{
    FakeServerOptions options;
    options.https = true;
    return options;
}

QSslCertificate certificateOf(const FakeServer &server)
{
    return QSslCertificate(server.certificatePem());
}

// Answers the next certificate dialog from a timer, the way a user would.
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
        if (!dialog)
            return;
        ++seen;
        fingerprintText = dialog->findChild<QLabel *>("fingerprintLabel")->text();
        if (whileOpen)
            whileOpen();
        accept ? dialog->accept() : dialog->reject();
    }

    bool accept;
    QTimer timer;
};

struct Outcome {
    int decision = -100;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Fetches url on a fresh manager, deciding its SSL errors through the
// application's handler.
Outcome fetch(const QUrl &url)
{
    QNetworkAccessManager manager;
    QPointer<QNetworkReply> reply = manager.get(QNetworkRequest(url));
    Outcome outcome;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError> &errors) {
        outcome.decision =
            onApiSslErrors(sslErrorsText(errors), reply->sslConfiguration().peerCertificate(), reply);
    });
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    if (reply) {
        outcome.error = reply->error();
        delete reply;
    }
    return outcome;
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
    FakeServer server{httpsOptions()};

    QUrl serverUrl(const QString &path) const { return QUrl(server.url().toString() + path); }
    QString storedText() const
    {
        return certsColumn("SELECT cert FROM Certs WHERE url = '" + normalizedCertUrl(server.url()) + "'").join("|");
    }

private slots:
    // Runs first: nothing exists yet.
    void firstStartMakesFolderAndTable()
    {
        QVERIFY(server.start() != 0);
        const QString dir = configMsg::instance()->configDir();
        QVERIFY(!QFileInfo::exists(dir));
        QCOMPARE(CertsMgr::instance()->start(), 0);
        QCOMPARE(testenv::fileMode(dir), 0700);
        QCOMPARE(testenv::fileMode(dir + "/certs.db"), 0600);
        QCOMPARE(certsColumn("SELECT sql FROM sqlite_master WHERE type = 'table'"),
                 QStringList{"CREATE TABLE Certs (url VARCHAR(255) PRIMARY KEY, cert TEXT)"});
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

    void firstSightRefusedAbortsAndStoresNothing()
    {
        DialogAnswerer user(false);
        const Outcome outcome = fetch(serverUrl("/api2/repos/"));
        QCOMPARE(user.seen, 1);
        QCOMPARE(outcome.decision, 1);
        QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
        QVERIFY(server.requests().isEmpty());
        QVERIFY(CertsMgr::instance()->getCertificate(server.url()).isNull());
        QCOMPARE(storedText(), QString());
    }

    // First sight asks; accepting lets the request through and remembers the certificate.
    void firstSightAsksAndStores()
    {
        DialogAnswerer user(true);
        const Outcome outcome = fetch(serverUrl("/api2/repos/"));
        QCOMPARE(user.seen, 1);
        QCOMPARE(outcome.decision, 1);
        QCOMPARE(server.requestsTo("/api2/repos/").size(), 1);
        QVERIFY(user.fingerprintText.contains(md5(certificateOf(server))));
        QVERIFY(!user.fingerprintText.contains("Previous"));
        QCOMPARE(CertsMgr::instance()->getCertificate(server.url()), certificateOf(server));
        QCOMPARE(storedText(), certToBase64Pem(certificateOf(server)));
    }

    void equalCertificatePassesSilently()
    {
        server.clearRequests();
        DialogAnswerer user(false);
        const Outcome outcome = fetch(serverUrl("/api2/other/path/"));
        QCOMPARE(user.seen, 0);
        QCOMPARE(outcome.decision, 2);
        QCOMPARE(server.requestsTo("/api2/other/path/").size(), 1);
    }

    void changedCertificateAsksAgain_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("decision");
        QTest::newRow("refused keeps the old one") << false << 0;
        QTest::newRow("accepted replaces it") << true << 3;
    }
    void changedCertificateAsksAgain()
    {
        QFETCH(bool, accept);
        QFETCH(int, decision);
        const QSslCertificate previous = certificateOf(server);
        CertsMgr::instance()->saveCertificate(server.url(), previous);
        QVERIFY(server.renewCertificate());
        const QSslCertificate current = certificateOf(server);
        server.clearRequests();

        DialogAnswerer user(accept);
        const Outcome outcome = fetch(serverUrl("/api2/repos/"));
        QCOMPARE(user.seen, 1);
        QCOMPARE(outcome.decision, decision);
        QVERIFY(user.fingerprintText.contains("Current RSA key fingerprint is " + md5(current)));
        QVERIFY(user.fingerprintText.contains("Previous RSA key fingerprint is " + md5(previous)));
        QCOMPARE(server.requests().size(), accept ? 1 : 0);
        const QSslCertificate trusted = accept ? current : previous;
        QCOMPARE(CertsMgr::instance()->getCertificate(server.url()), trusted);
        QCOMPARE(storedText(), certToBase64Pem(trusted));
    }

    // The owner may drop the reply while the user still looks at the dialog.
    void replyDeletedWhileDialogOpen()
    {
        FakeServer other(httpsOptions());
        QVERIFY(other.start() != 0);
        DialogAnswerer user(true);
        QPointer<QNetworkReply> watched;
        user.whileOpen = [&] { delete watched.data(); };
        QNetworkAccessManager manager;
        watched = manager.get(QNetworkRequest(QUrl(other.url().toString() + "/api2/repos/")));
        int decision = -100;
        connect(watched, &QNetworkReply::sslErrors, this, [&](const QList<QSslError> &errors) {
            QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
            decision = onApiSslErrors(sslErrorsText(errors), reply->sslConfiguration().peerCertificate(), reply);
        });
        QTRY_COMPARE(user.seen, 1);
        QTRY_COMPARE(decision, 1);
        QVERIFY(!watched);
        QCOMPARE(CertsMgr::instance()->getCertificate(other.url()), certificateOf(other));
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
