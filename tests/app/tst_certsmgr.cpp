#include "certs-mgr.h"
#include "api-handlers.h"
#include "common/filemode.h"
#include "common/testmain.h"
#include "mgr/configmsg.h"
#include "utils/cert-utils.h"
#include "view/ssl-confirm-dialog.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sqlite3.h>

namespace {

struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

QByteArray bioBytes(BIO *bio)
{
    BUF_MEM *mem = nullptr;
    BIO_get_mem_ptr(bio, &mem);
    return QByteArray(mem->data, int(mem->length));
}

// A fresh self-signed certificate, so every call gives a different one.
Identity makeSelfSigned(const char *commonName)
{
    static long serial = 1;
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());

    BIO *certBio = BIO_new(BIO_s_mem());
    BIO *keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, cert);
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    Identity identity{QSslCertificate(bioBytes(certBio)), QSslKey(bioBytes(keyBio), QSsl::Ec)};
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return identity;
}

// A minimal HTTPS server on loopback that answers every request with "ok".
class TlsServer : public QTcpServer
{
public:
    Identity identity;

    explicit TlsServer(const Identity &id) : identity(id) { listen(QHostAddress::LocalHost); }
    QUrl url(const QString &path) const { return QUrl(QString("https://127.0.0.1:%1%2").arg(serverPort()).arg(path)); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(identity.certificate);
        socket->setPrivateKey(identity.key);
        connect(socket, &QSslSocket::readyRead, socket, [socket] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }
};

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
    QByteArray body;
};

// Fetches url on a fresh manager, deciding its SSL errors through the
// application's handler.
Outcome fetch(const QUrl &url, std::function<void(QNetworkReply *)> onDecision = {})
{
    QNetworkAccessManager manager;
    QPointer<QNetworkReply> reply = manager.get(QNetworkRequest(url));
    Outcome outcome;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError> &errors) {
        outcome.decision =
            onApiSslErrors(sslErrorsText(errors), reply->sslConfiguration().peerCertificate(), reply);
        if (onDecision)
            onDecision(reply);
    });
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    if (reply) {
        outcome.error = reply->error();
        outcome.body = reply->readAll();
        delete reply;
    }
    return outcome;
}

QStringList certsColumn(const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open((configMsg::instance()->configDir() + "/certs.db").toUtf8().constData(), &db);
    QStringList values;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return values;
}

QString md5(const QSslCertificate &certificate)
{
    return certificateDigestText(certificate, QCryptographicHash::Md5);
}

} // namespace

class TestCertsMgr : public QObject
{
    Q_OBJECT

    Identity first = makeSelfSigned("first.test");
    Identity second = makeSelfSigned("second.test");

private slots:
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
        const QString text = certToBase64Pem(first.certificate);
        QVERIFY(!text.contains('\n'));
        QCOMPARE(QByteArray::fromBase64(text.toLatin1()), first.certificate.toPem());
        QCOMPARE(certFromBase64Pem(text.toLatin1().constData()), first.certificate);
        QVERIFY(certFromBase64Pem(nullptr).isNull());
        QVERIFY(certFromBase64Pem("bm90IGEgY2VydGlmaWNhdGU=").isNull());
    }

    void storedRowsLoadAndBadRowsStay()
    {
        sqlite3 *db = nullptr;
        sqlite3_open((configMsg::instance()->configDir() + "/certs.db").toUtf8().constData(), &db);
        const QString good = "INSERT INTO Certs VALUES ('https://loaded.test:9443', '" + certToBase64Pem(second.certificate) + "')";
        QCOMPARE(sqlite3_exec(db, good.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "INSERT INTO Certs VALUES ('https://broken.test', 'garbage')", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        QCOMPARE(CertsMgr::instance()->loadCertificates(), 2);
        QCOMPARE(CertsMgr::instance()->getCertificate(QUrl("https://loaded.test:9443/any/path")), second.certificate);
        QVERIFY(CertsMgr::instance()->getCertificate(QUrl("https://loaded.test/any/path")).isNull());
        QVERIFY(CertsMgr::instance()->getCertificate(QUrl("https://broken.test")).isNull());
        QCOMPARE(certsColumn("SELECT url FROM Certs WHERE url = 'https://broken.test'").size(), 1);
    }

    // First sight asks; accepting lets the request through and remembers the certificate.
    void firstSightAsksAndStores()
    {
        TlsServer server(first);
        DialogAnswerer user(true);
        const Outcome outcome = fetch(server.url("/api2/ping/"));
        QCOMPARE(user.seen, 1);
        QCOMPARE(outcome.decision, 1);
        QCOMPARE(outcome.error, QNetworkReply::NoError);
        QCOMPARE(outcome.body, QByteArray("ok"));
        QVERIFY(user.fingerprintText.contains(md5(first.certificate)));
        QVERIFY(!user.fingerprintText.contains("Previous"));
        QCOMPARE(CertsMgr::instance()->getCertificate(server.url("/")), first.certificate);
        const QString key = normalizedCertUrl(server.url("/"));
        QCOMPARE(certsColumn("SELECT cert FROM Certs WHERE url = '" + key + "'"),
                 QStringList{certToBase64Pem(first.certificate)});
    }

    void equalCertificatePassesSilently()
    {
        TlsServer server(first);
        CertsMgr::instance()->saveCertificate(server.url("/"), first.certificate);
        DialogAnswerer user(false);
        const Outcome outcome = fetch(server.url("/other/path"));
        QCOMPARE(user.seen, 0);
        QCOMPARE(outcome.decision, 2);
        QCOMPARE(outcome.body, QByteArray("ok"));
    }

    void firstSightRefusedAbortsAndStoresNothing()
    {
        TlsServer server(first);
        DialogAnswerer user(false);
        const Outcome outcome = fetch(server.url("/"));
        QCOMPARE(user.seen, 1);
        QCOMPARE(outcome.decision, 1);
        QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
        QVERIFY(CertsMgr::instance()->getCertificate(server.url("/")).isNull());
        QVERIFY(certsColumn("SELECT url FROM Certs WHERE url = '" + normalizedCertUrl(server.url("/")) + "'").isEmpty());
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
        TlsServer server(second);
        CertsMgr::instance()->saveCertificate(server.url("/"), first.certificate);
        DialogAnswerer user(accept);
        const Outcome outcome = fetch(server.url("/"));
        QCOMPARE(user.seen, 1);
        QCOMPARE(outcome.decision, decision);
        QVERIFY(user.fingerprintText.contains(md5(second.certificate)));
        QVERIFY(user.fingerprintText.contains("Previous RSA key fingerprint is " + md5(first.certificate)));
        const QSslCertificate trusted = accept ? second.certificate : first.certificate;
        QCOMPARE(outcome.error, accept ? QNetworkReply::NoError : QNetworkReply::OperationCanceledError);
        QCOMPARE(CertsMgr::instance()->getCertificate(server.url("/")), trusted);
        QCOMPARE(certsColumn("SELECT cert FROM Certs WHERE url = '" + normalizedCertUrl(server.url("/")) + "'"),
                 QStringList{certToBase64Pem(trusted)});
    }

    // The owner may drop the reply while the user still looks at the dialog.
    void replyDeletedWhileDialogOpen()
    {
        TlsServer server(first);
        DialogAnswerer user(true);
        QPointer<QNetworkReply> watched;
        user.whileOpen = [&] { delete watched.data(); };
        QNetworkAccessManager manager;
        watched = manager.get(QNetworkRequest(server.url("/")));
        int decision = -100;
        connect(watched, &QNetworkReply::sslErrors, this, [&](const QList<QSslError> &errors) {
            QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
            decision = onApiSslErrors(sslErrorsText(errors), reply->sslConfiguration().peerCertificate(), reply);
        });
        QTRY_COMPARE(user.seen, 1);
        QTRY_COMPARE(decision, 1);
        QVERIFY(!watched);
        QCOMPARE(CertsMgr::instance()->getCertificate(server.url("/")), first.certificate);
    }

    // Runs last: without a database accepted certificates hold for this run only.
    void unopenableDatabase()
    {
        const QString path = configMsg::instance()->configDir() + "/certs.db";
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("failed to open certs database .*certs\\.db: "));
        QCOMPARE(CertsMgr::instance()->start(), -1);
        CertsMgr::instance()->saveCertificate(QUrl("https://late.test"), first.certificate);
        QCOMPARE(CertsMgr::instance()->getCertificate(QUrl("https://late.test/x")), first.certificate);
        QVERIFY(QFileInfo(path).isDir());
    }
};

TOVRIN_TEST_MAIN(TestCertsMgr)
#include "tst_certsmgr.moc"
