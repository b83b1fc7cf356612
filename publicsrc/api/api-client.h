#pragma once
// The signed HTTP client under every server request: builds, signs and issues one
// request at a time and sorts its finished reply into one outcome signal.

#include "api/reply-timeout.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class QFile;
class QIODevice;
class QNetworkRequest;

// Sent in the version headers, the login form and the version check.
extern const QString apiClientVersion;
// The platform word of the login form and the update-server query.
extern const QString apiPlatformText;

class CorvaneApiClient : public QObject
{
    Q_OBJECT
public:
    // Settles a reply's SSL errors at once, without running an event loop: Qt
    // waits inside its signal for the answer, with every request of the reply's
    // network manager.
    using SslErrorHandler = int (*)(const QString &errorsText,
                                    const QSslCertificate &peerCertificate,
                                    QNetworkReply *reply);
    // What an SSL-error handler returns when it leaves the reply to fail and
    // asks the user whether to trust the certificate. The answer comes through
    // answerSslTrust: the requests that failed for a certificate of that
    // server are then sent again, or fail when it is refused.
    static const int SslTrustAsked = -1;

    explicit CorvaneApiClient(QObject *parent = nullptr);
    ~CorvaneApiClient() override;

    static void setGlobalOptions(SslErrorHandler sslErrorHandler, const QString &deviceType,
                                 bool perClientManager);

    void setToken(const QString &token);
    // The account's server: the one that gets the token and whose refusals
    // speak for the account. A request first sent elsewhere (a download link
    // on a file server of its own) carries its own token and goes unsigned.
    // Unset, the server is where the request is first sent.
    void setServer(const QUrl &server);
    // A public address (the installer): sent with neither the account's token
    // nor the secret shared with the account's server.
    void setUnsigned(bool noSigning);
    void setRangeStart(qint64 start);
    void setRangeEnd(qint64 end);
    // Sent as If-Range with a range that resumes: the server answers the whole
    // body instead of a range of content that has changed since.
    void setIfRange(const QByteArray &validator);
    void setChunk(qint64 offset, qint64 length, qint64 total);
    void setUploadId(const QString &id);
    void setTimeout(const int &ms);
    void setNoTimeout(bool noTimeout);
    void setNoVersionHeaders(bool noVersionHeaders);
    void setNoVersionHeadersAlt(bool noVersionHeaders);

    void get(const QUrl &url);
    void download(const QUrl &url);
    void getJson(const QUrl &url);
    void post(const QUrl &url, const QByteArray &body);
    void put(const QUrl &url, const QByteArray &body);
    void deleteResource(const QUrl &url);
    void postMultipart(const QUrl &url, const QString &parentDir, const QString &targetFile,
                       const QString &fileName, const QString &localPath, int makeParentDir);

    void abort(const QUrl &url);
    void clearReply();
    // The current reply's remaining bytes, or the text kept from an earlier read.
    QByteArray readBody();

    // Hands a reply's SSL errors to the process-wide SSL handler (the trust
    // decision), which lets the reply go on or leaves it to fail, and returns
    // the handler's result. Replies made outside this client, such as the
    // captcha image, use it too; they just fail while the user is asked.
    static int settleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    // The user's answer about a certificate of the server at url, for every
    // request of that server that waits.
    static void answerSslTrust(const QUrl &url, bool trusted);
    // Whether url is on the server that a request first sent to origin is for:
    // the same scheme, host and port, or that server moved from http to https
    // on the same host (port 80 to 443, or the same port). Only such a server
    // gets the account's token and a form.
    static bool isSameServer(const QUrl &origin, const QUrl &url);
    static bool isEventsRequest(QNetworkReply *reply);
    static QString decodedQueryItem(const QUrl &url, const QString &key);
    // A URL as log lines may show it: API endpoints whole, any other address
    // (download and upload links carry access tokens in their path) by origin only.
    static QString loggableUrl(const QUrl &url);

signals:
    void requestSuccess(QNetworkReply &reply);
    void verifyInvalid();
    void tokenInvalid();
    void accessControlInvalid();
    void repoPasswordTimeOut(QString repo_msg);
    void versionCheck();
    void requestFailed(int code);
    void networkError(const QNetworkReply::NetworkError &error, const QString &error_string);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void downloadProgress(qint64 bytesSent, qint64 bytesTotal);
    void readyRead(QNetworkReply *reply_);

private slots:
    void httpError(QNetworkReply::NetworkError);
    void httpRequestFinished();
    void onSslErrors(const QList<QSslError> &errors);
    void onReadyRead();
    void onGuardTimeout();
    void onTrustWaitOver();

private:
    enum class Role { Api, Upload, Download };
    enum HeaderFlag { RangeHeader = 1, AcceptHeader = 2, FormContent = 4 };

    QNetworkAccessManager *manager(Role role) const;
    // False, with requestFailed(500), when the request cannot be signed: then
    // nothing may be sent.
    bool signedRequest(const QUrl &url, const QString &method, int headers, QNetworkRequest *request);
    // The date, digest and Authorization headers; false (and a failure) when
    // the server settings leave nothing to sign with.
    bool sign(const QUrl &url, const QString &method, QNetworkRequest *request);
    void signRequest(QString &token, QNetworkRequest &request, const QString &host,
                     const QString &method);
    static QString hostOf(const QUrl &url);
    void setVersionHeaders(QNetworkRequest &request);
    void setContentRange(QNetworkRequest &request);
    bool openUploadFile();
    // The multipart body of one chunk; false when the chunk cannot be read.
    bool chunkBody(const QByteArray &boundary, const QList<QPair<QString, QString>> &fields,
                   const QString &fileDisposition, QByteArray *body);
    void issued(QNetworkReply *newReply, bool guarded);
    void connectStreaming();
    // A chunk's answer on Qt's way is cut off where a chunk's own reply cuts it.
    void capAnswer();
    bool isTruncated(QNetworkReply *r) const;
    void startTimeout();
    void clearTimeout();
    bool handleRedirect();
    // Emits the signal of a status that speaks for the account; false for any
    // other status, which the request then fails with.
    bool emitAccountStatus(int status, QNetworkReply *current);
    static bool isRenameAnswer(const QUrl &from, const QUrl &target);
    bool refuseRedirect(const QUrl &from, const QUrl &target, QNetworkAccessManager::Operation operation);
    static QString errorText(QNetworkReply::NetworkError error);
    void waitForTrust(const QSslCertificate &certificate);
    bool holdForTrust(QNetworkReply *finished);
    bool joinTrustWait(const QUrl &url);
    void onTrustAnswer(bool trusted);
    void stopWaitingForTrust();
    // At a first issue to url: the server the request speaks to.
    void noteOrigin(const QUrl &url);
    // Runs issue as a re-issue of the current request: its origin stays.
    void reissue(const std::function<void()> &issue);
    void reportCancelled();

    bool noVersionHeadersAlt = false;
    qint64 rangeStart = -1;
    qint64 rangeEnd = -1;
    QByteArray ifRange;
    qint64 chunkOffset = 0;
    qint64 chunkLength = -1;
    qint64 chunkTotal = 0;
    QString uploadId;
    QString cachedBody = QStringLiteral("");
    QPointer<QNetworkAccessManager> ownManager;
    int timeoutMs = 0;
    QString token;
    QUrl server; // the account's, when the request knows it
    // The one server the token and a form body are for: the account's, else
    // where the request was first sent.
    QUrl origin;
    bool unsignedLink = false; // first sent to another server than the origin
    bool noSigning = false;
    // Whether the request being issued, and the current reply's, carried the
    // account's token to the server it is for: only then does a refusal
    // speak for the account (tokenInvalid and the other status signals).
    bool issuingWithToken = false;
    bool carriesToken = false;
    bool reissuing = false; // a redirect keeps the origin
    QByteArray body;
    // Null once deleted with its manager at the process's end.
    QPointer<QNetworkReply> reply;
    QPointer<ReplyTimeout> timeout; // dies with its reply
    QFile *uploadFile = nullptr;
    QString uploadFilePath;
    int redirectCount = 0;
    bool noVersionHeaders = false;
    bool noTimeout = false;
    // The current reply carries a multipart body, which a redirect cannot send again.
    bool multipartSent = false;
    qint64 bytesReceived = 0; // of the current reply's body
    bool answerTooLong = false; // the current reply was cut off by capAnswer
    // Issues the current request again, as it was last issued.
    std::function<void()> lastIssue;

    // While the user is asked to trust the certificate that failed the current
    // reply's handshake. The reply may end before the answer comes (the request
    // then waits, held, for the rest of its time) or after it.
    struct TrustWait {
        QSslCertificate certificate;
        enum { Pending, Trusted, Refused } answer = Pending;
        bool held = false;
    } trustWait;
    QTimer trustWaitTimer;
};
