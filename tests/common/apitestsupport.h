#pragma once
// Set-up shared by the tests that talk to the fake server through the API layer:
// the secrets both sides share, the server's options, an SSL handler that trusts
// exactly the fake server's certificate, and a capture of every log message.

#include "api/api-client.h"
#include "common/waits.h"
#include "fakeserver.h"
#include "utils/server-secrets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QStringList>

namespace apitest {

inline const QByteArray aesKey = "T7q+Ld2Wm9Zp4Xc1Rv6Bn3Hs8Kf0Jy5G";
inline const QString authSecret = QStringLiteral("q4z8m1k7w2x9c5v3b");

// Writes server.ini into the test's private HOME and points the client at it.
inline void useServerSecrets()
{
    const QString path = QDir::homePath() + QStringLiteral("/server.ini");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("aesKey=" + aesKey + "\nauthSecret=" + authSecret.toUtf8() + "\n");
    qputenv("TOVRIN_SERVER_CONFIG", path.toUtf8());
    ServerSecrets::reload();
}

inline FakeServerOptions serverOptions(bool https = false)
{
    FakeServerOptions options;
    options.https = https;
    options.aesKey = aesKey;
    options.authSecret = authSecret;
    return options;
}

// The certificate that acceptTrusted lets through; everything else is refused.
inline QSslCertificate &trustedCertificate()
{
    static QSslCertificate certificate;
    return certificate;
}

inline int sslHandlerCalls = 0;

inline int acceptTrusted(const QString &, const QSslCertificate &peer, QNetworkReply *reply)
{
    ++sslHandlerCalls;
    if (!trustedCertificate().isNull() && peer == trustedCertificate())
        reply->ignoreSslErrors();
    else
        reply->abort();
    return 0;
}

// Installs the SSL handler and trusts the server's certificate (HTTPS servers).
inline void trustServer(const FakeServer &server)
{
    trustedCertificate() = QSslCertificate(server.certificatePem());
    CorvaneApiClient::setGlobalOptions(acceptTrusted, QStringLiteral("PCDRIVER"), false);
}

// Sends one request to server through the client's own managers and waits
// for its answer: what the server answered before it has reached the client
// by then, and what that set off has run.
inline bool roundTrip(FakeServer &server)
{
    server.addFault(FaultRule::answer(QStringLiteral("/round-trip/"), 200, "{}"));
    CorvaneApiClient client;
    client.setUnsigned(true);
    bool came = false;
    QObject::connect(&client, &CorvaneApiClient::requestSuccess, [&came] { came = true; });
    QObject::connect(&client, &CorvaneApiClient::requestFailed, [&came] { came = true; });
    QObject::connect(&client, &CorvaneApiClient::networkError, [&came] { came = true; });
    client.get(QUrl(server.url().toString() + QStringLiteral("/round-trip/")));
    const bool answered = QTest::qWaitFor([&came] { return came; }, waits::kSucceedsMs);
    QCoreApplication::sendPostedEvents();
    return answered;
}

// Every message logged while it lives, whatever its level.
class LogCapture
{
public:
    LogCapture()
    {
        lines().clear();
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }
    // The captured lines that contain text.
    static QStringList linesWith(const QString &text)
    {
        QMutexLocker lock(&mutex());
        return lines().filter(text);
    }

    // How many answers from url (an API address; its query aside) the
    // client has read so far. It logs each one before it acts on it.
    static int answersFrom(const QUrl &url)
    {
        const QString read = QStringLiteral("[api] request result for ") + CorvaneApiClient::loggableUrl(url);
        int count = 0;
        for (const QString &line : linesWith(read)) {
            const QChar next = line.size() > read.size() ? line.at(read.size()) : QChar();
            count += line.startsWith(read) && (next == QLatin1Char(':') || next == QLatin1Char('?'));
        }
        return count;
    }

    // Waits until the client has read `count` answers from url, then sends
    // the events posted meanwhile: what the answers set off has run, the
    // handlers they queued too.
    static bool waitForAnswers(const QUrl &url, int count)
    {
        const bool read = QTest::qWaitFor([&] { return answersFrom(url) >= count; }, waits::kSucceedsMs);
        QCoreApplication::sendPostedEvents();
        return read;
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&mutex());
        lines().append(message);
    }

    QtMessageHandler previous = nullptr;
};

} // namespace apitest
