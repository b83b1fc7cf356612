#include "certs-mgr.h"

#include "api/api-client.h"
#include "appprogram.h"
#include "mgr/configmsg.h"
#include "mgr/vekconfig.h"
#include "platform/privatepaths.h"
#include "terminal-notice.h"
#include "utils/cert-utils.h"
#include "utils/sqlite-utils.h"
#include "view/ssl-confirm-dialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QNetworkReply>
#include <QSet>
#include <QSpacerItem>
#include <QTimer>

#include <sqlite3.h>

namespace {

const char createCertsTable[] = "CREATE TABLE IF NOT EXISTS Certs (url VARCHAR(255) PRIMARY KEY, cert TEXT)";
const char selectCerts[] = "SELECT url, cert FROM Certs";
const char replaceCert[] = "REPLACE INTO Certs VALUES (?, ?)";

QString md5Fingerprint(const QSslCertificate &certificate)
{
    return certificateDigestText(certificate, QCryptographicHash::Md5);
}

// The servers whose certificate the user is being asked about.
QSet<QString> &serversAsked()
{
    static QSet<QString> servers;
    return servers;
}

// Without a display no one can say yes: the certificate is not trusted, and
// the terminal is told so once per server and certificate, not at every request.
void refuseWithoutDisplay(const QUrl &url, const QSslCertificate &peerCertificate)
{
    static QSet<QString> told;
    const QString server = normalizedCertUrl(url);
    const QString fingerprint = md5Fingerprint(peerCertificate);
    if (!told.contains(server + fingerprint)) {
        told.insert(server + fingerprint);
        tellOnTerminal(QCoreApplication::translate("CertsMgr", "The certificate of %1 (MD5 fingerprint %2) is not "
                                                               "trusted: without a display no one can confirm it.")
                           .arg(server, fingerprint));
    }
    serversAsked().remove(server);
    CorvaneApiClient::answerSslTrust(url, false);
}

void askUser(const QUrl &url, const QSslCertificate &peerCertificate, const QSslCertificate &stored)
{
    if (runsWithoutDisplay()) {
        refuseWithoutDisplay(url, peerCertificate);
        return;
    }
    SslConfirmDialog dialog(url, md5Fingerprint(peerCertificate), md5Fingerprint(stored), nullptr);
    const bool accepted = dialog.exec() == 1;
    if (accepted && dialog.shouldSaveCertificate())
        CertsMgr::instance()->saveCertificate(url, peerCertificate);
    serversAsked().remove(normalizedCertUrl(url));
    // Closed first: a request sent again that meets yet another certificate
    // is asked anew, not inside this question.
    CorvaneApiClient::answerSslTrust(url, accepted);
}

// One question per server at a time, whatever certificate it shows: the
// requests that meet one of its certificates meanwhile wait for its answer.
// A server that shows a new one at every handshake would otherwise open a
// question inside the last one for every request.
void askToTrust(const QUrl &url, const QString &errorsText, const QSslCertificate &peerCertificate,
                const QSslCertificate &stored)
{
    const QString server = normalizedCertUrl(url);
    if (serversAsked().contains(server))
        return;
    serversAsked().insert(server);
    qDebug("%s(%d): SslErrors = %s", __FILE_NAME__, __LINE__, errorsText.toUtf8().constData());
    qDebug("%s(%d): Certificate = %s", __FILE_NAME__, __LINE__,
           certificateDescription(peerCertificate).toUtf8().constData());
    if (!stored.isNull())
        qDebug("%s(%d): Previous Certificate = %s", __FILE_NAME__, __LINE__,
               certificateDescription(stored).toUtf8().constData());
    // Asked from the event loop: Qt delivers SSL errors from the network
    // manager's thread and waits for the slot, with every other request of
    // that manager, and reads the reply once the slot returns, so nothing may
    // run a dialog's loop inside it.
    QTimer::singleShot(0, [url, peerCertificate, stored] { askUser(url, peerCertificate, stored); });
}

} // namespace

CertsMgr *CertsMgr::instance()
{
    static CertsMgr *const store = new CertsMgr;
    return store;
}

CertsMgr::~CertsMgr()
{
    sqlite3_close(db);
}

int CertsMgr::start()
{
    const QString configDir = configMsg::instance()->configDir();
    makePrivateDir(configDir);
    const QString path = configDir + QStringLiteral("/certs.db");
    sqlite3_close(db);
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        const char *error = db ? sqlite3_errmsg(db) : nullptr;
        qDebug("%s(%d): failed to open certs database %s: %s", __FILE_NAME__, __LINE__, path.toUtf8().constData(),
               error ? error : "no error given");
        sqlite3_close(db);
        db = nullptr;
        APPProgram::instance()->exitApp(0, QString(), QStringList());
        return -1;
    }
    makePrivateFile(path);
    sqliteExec(db, createCertsTable);
    loadCertificates();
    return 0;
}

int CertsMgr::loadCertificates()
{
    return sqliteForEachRow(db, selectCerts, onCertificateRow, this);
}

bool CertsMgr::onCertificateRow(sqlite3_stmt *row, void *store)
{
    const QSslCertificate certificate =
        certFromBase64Pem(reinterpret_cast<const char *>(sqlite3_column_text(row, 1)));
    if (!certificate.isNull()) {
        const QString url = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(row, 0)));
        static_cast<CertsMgr *>(store)->certificates.insert(url, certificate);
    }
    return true;
}

void CertsMgr::saveCertificate(const QUrl &url, const QSslCertificate &certificate)
{
    const QString key = normalizedCertUrl(url);
    certificates.insert(key, certificate);
    sqliteExec(db, replaceCert, {key, certToBase64Pem(certificate)});
}

QSslCertificate CertsMgr::getCertificate(const QUrl &url) const
{
    return certificates.value(normalizedCertUrl(url));
}

QString certToBase64Pem(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.toPem().toBase64());
}

QSslCertificate certFromBase64Pem(const char *text)
{
    if (!text)
        return QSslCertificate();
    return QSslCertificate(QByteArray::fromBase64(QByteArray(text)), QSsl::Pem);
}

QString normalizedCertUrl(const QUrl &url)
{
    QUrl server;
    server.setScheme(url.scheme());
    server.setHost(url.host(QUrl::FullyDecoded));
    server.setPort(url.port());
    return server.toString();
}

int handleSslErrors(const QString &errorsText, const QSslCertificate &peerCertificate, QNetworkReply *reply)
{
    if (!reply)
        return 0;
    const QUrl url(reply->url().toString());
    const QSslCertificate stored = CertsMgr::instance()->getCertificate(url);

    if (!stored.isNull() && stored == peerCertificate) {
        reply->ignoreSslErrors();
        return 2;
    }
    askToTrust(url, errorsText, peerCertificate, stored);
    return CorvaneApiClient::SslTrustAsked;
}

bool showDetailsQuestion(const QString &text, const QString &detailedText, QWidget *, bool yesByDefault)
{
    QMessageBox box(QMessageBox::Question, appTitle(), text, QMessageBox::Yes | QMessageBox::No);
    box.setDetailedText(detailedText);
    box.setDefaultButton(yesByDefault ? QMessageBox::Yes : QMessageBox::No);
    auto *layout = qobject_cast<QGridLayout *>(box.layout());
    if (layout)
        layout->addItem(new QSpacerItem(400, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), layout->rowCount(),
                        0, 1, layout->columnCount());
    return box.exec() == QMessageBox::Yes;
}
