#pragma once
// The certificates the user chose to trust per server (scheme, host, port),
// kept in certs.db, and the decision taken when a reply reports SSL errors.

#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

struct sqlite3;
struct sqlite3_stmt;
class QNetworkReply;
class QWidget;

class CertsMgr
{
public:
    static CertsMgr *instance();
    ~CertsMgr();

    // Opens certs.db in the configuration folder; -1 (and an exit request)
    // when it cannot be opened.
    int start();
    int loadCertificates();
    static bool onCertificateRow(sqlite3_stmt *row, void *store);

    void saveCertificate(const QUrl &url, const QSslCertificate &certificate);
    QSslCertificate getCertificate(const QUrl &url) const;

private:
    CertsMgr() = default;

    QMap<QString, QSslCertificate> certificates;
    sqlite3 *db = nullptr;
};

QString certToBase64Pem(const QSslCertificate &certificate);
QSslCertificate certFromBase64Pem(const char *text);
// Scheme, decoded host and, when the URL names one, the port.
QString normalizedCertUrl(const QUrl &url);

// Lets the reply ignore its errors for the trusted certificate and returns 2.
// Otherwise leaves the reply to fail, asks the user from the event loop (once
// per server at a time), remembers an accepted certificate and reports the
// answer through CorvaneApiClient::answerSslTrust; returns
// CorvaneApiClient::SslTrustAsked. Runs no event loop itself.
int handleSslErrors(const QString &errorsText, const QSslCertificate &peerCertificate, QNetworkReply *reply);

bool showDetailsQuestion(const QString &text, const QString &detailedText, QWidget *unused, bool yesByDefault);
