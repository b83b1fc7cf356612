#include "api/api-client.h"

#include "api/chunk-post-reply.h"
#include "api/network-managers.h"
#include "api/reply-timeout.h"
#include "api/url-origin.h"
#include "mgr/defaults.h"
#include "platform/tcp-no-delay.h"
#include "utils/cert-utils.h"
#include "utils/server-secrets.h"
#include "utils/token-wrapper.h"
#include "utils/paths.h"
#include "utils/utils.h"

#include <QDateTime>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QUrlQuery>
#include <memory>

const QString apiClientVersion = QStringLiteral("4.7.8.201130");
const QString apiPlatformText = QStringLiteral("windows");

namespace {

CorvaneApiClient::SslErrorHandler sslErrorHandler = nullptr;
bool perClientManager = false;
// Shared by every client; gone once the process's end has deleted them.
QPointer<QNetworkAccessManager> apiManager;
QPointer<QNetworkAccessManager> uploadManager;
QPointer<QNetworkAccessManager> downloadManager;

const int defaultTimeoutMs = 30000;
const qint64 downloadBufferBytes = 4 << 20;
const char accessDeniedText[] = "system access be denied.";

void ensureAccessible(QNetworkAccessManager *manager)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (manager->networkAccessible() != QNetworkAccessManager::Accessible) {
        qWarning("QNetworkAccessManager networkAccessible(): not accessible!");
        manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
    }
    QT_WARNING_POP
}

QNetworkAccessManager *sharedManager(QPointer<QNetworkAccessManager> &manager)
{
    if (!manager)
        manager = NetworkManagers::make();
    ensureAccessible(manager);
    return manager;
}

// Qt's own error texts quote the URL; show it the way every other log line does.
QString loggableText(const QString &text)
{
    static const QRegularExpression urlPattern(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S+"));
    QString result;
    int last = 0;
    auto it = urlPattern.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        result += text.midRef(last, match.capturedStart() - last);
        result += CorvaneApiClient::loggableUrl(QUrl(match.captured()));
        last = match.capturedEnd();
    }
    return result + text.midRef(last);
}

// Whether Qt would send a request for url to its server without a proxy:
// chosen for the URL's scheme, past no_proxy, as the managers choose.
bool reachedDirectly(const QUrl &url)
{
    return QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url)).value(0).type() == QNetworkProxy::NoProxy;
}

// The clients whose request waits for the user's answer about a certificate.
QList<QPointer<CorvaneApiClient>> &trustWaiters()
{
    static QList<QPointer<CorvaneApiClient>> clients;
    return clients;
}

} // namespace

CorvaneApiClient::CorvaneApiClient(QObject *parent)
    : QObject(parent)
{
    trustWaitTimer.setSingleShot(true);
    connect(&trustWaitTimer, &QTimer::timeout, this, &CorvaneApiClient::onTrustWaitOver);
    if (perClientManager) {
        ownManager = NetworkManagers::make();
        ensureAccessible(ownManager);
        return;
    }
    sharedManager(downloadManager);
    sharedManager(uploadManager);
    sharedManager(apiManager);
}

CorvaneApiClient::~CorvaneApiClient()
{
    stopWaitingForTrust();
    try {
        if (ownManager)
            ownManager->deleteLater();
        if (reply) {
            // Nobody may hear about a reply that ends with its client.
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
            reply = nullptr;
        }
    } catch (...) {
        qCritical("[api-client]: delete reply_ error!");
    }
}

void CorvaneApiClient::setGlobalOptions(SslErrorHandler handler, const QString &type,
                                        bool ownManagers)
{
    sslErrorHandler = handler;
    deviceType = type;
    perClientManager = ownManagers;
}

void CorvaneApiClient::setToken(const QString &value) { token = value; }
void CorvaneApiClient::setServer(const QUrl &value) { server = value; }
void CorvaneApiClient::setUnsigned(bool value) { noSigning = value; }
void CorvaneApiClient::setRangeStart(qint64 start) { rangeStart = start; }
void CorvaneApiClient::setRangeEnd(qint64 end) { rangeEnd = end; }
void CorvaneApiClient::setIfRange(const QByteArray &validator) { ifRange = validator; }

void CorvaneApiClient::setChunk(qint64 offset, qint64 length, qint64 total)
{
    chunkOffset = offset;
    chunkLength = length;
    chunkTotal = total;
}

void CorvaneApiClient::setUploadId(const QString &id) { uploadId = id; }
void CorvaneApiClient::setTimeout(const int &ms) { timeoutMs = ms; }
void CorvaneApiClient::setNoTimeout(bool value) { noTimeout = value; }
void CorvaneApiClient::setNoVersionHeaders(bool value) { noVersionHeaders = value; }
void CorvaneApiClient::setNoVersionHeadersAlt(bool value) { noVersionHeadersAlt = value; }

QNetworkAccessManager *CorvaneApiClient::manager(Role role) const
{
    if (ownManager)
        return ownManager;
    QPointer<QNetworkAccessManager> &shared =
        role == Role::Upload ? uploadManager : role == Role::Download ? downloadManager : apiManager;
    // Made again where the process's end deleted it and something still asks.
    return shared ? shared.data() : sharedManager(shared);
}

bool CorvaneApiClient::signedRequest(const QUrl &url, const QString &method, int headers,
                                     QNetworkRequest *request)
{
    *request = QNetworkRequest(url);
    // Redirects are judged and re-signed here, never followed by Qt.
    request->setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::ManualRedirectPolicy);
    if (headers & RangeHeader) {
        if (rangeEnd > 0)
            request->setRawHeader("RANGE", QStringLiteral("bytes=%1-%2").arg(rangeStart).arg(rangeEnd).toUtf8());
        else if (rangeStart > 0)
            request->setRawHeader("RANGE", QStringLiteral("bytes=%1-").arg(rangeStart).toUtf8());
        if (rangeStart > 0 && !ifRange.isEmpty())
            request->setRawHeader("If-Range", ifRange);
    }
    noteOrigin(url);
    // Neither the account's token nor the secret shared with the account's
    // server leaves that server: a link on another server carries its own
    // token, and a redirect to another server goes as a public request.
    issuingWithToken = false;
    if (!unsignedLink && !noSigning && isSameServer(origin, url)) {
        if (!sign(url, method, request))
            return false;
        issuingWithToken = !token.isEmpty();
        if (headers & AcceptHeader)
            request->setRawHeader("Accept", "application/json;indent=4");
    }
    setVersionHeaders(*request);
    if (headers & FormContent)
        request->setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    return true;
}

bool CorvaneApiClient::sign(const QUrl &url, const QString &method, QNetworkRequest *request)
{
    QString wrapped = token;
    signRequest(wrapped, *request, hostOf(url), method);
    if (wrapped.isEmpty()) {
        // Unusable server settings (reported at start): an unsigned request
        // would only be refused, and an empty password field could be taken.
        qWarning("[api] request to %s not sent: the server settings are unusable",
                 qUtf8Printable(loggableUrl(url)));
        emit requestFailed(500);
        return false;
    }
    request->setRawHeader("Authorization", "Token " + wrapped.toUtf8());
    return true;
}

void CorvaneApiClient::signRequest(QString &tokenText, QNetworkRequest &request,
                                   const QString &host, const QString &method)
{
    const QString date = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'hhmmss'Z'"));
    request.setRawHeader("x-share-date", date.toUtf8());
    if (tokenText.isEmpty())
        tokenText = ServerSecrets::authSecret();
    // Nothing to wrap is as unusable as a wrapper without its key.
    tokenText = tokenText.isEmpty() ? QString() : encryptForServer(tokenText);
    const QString digestText = host.toLower() + QLatin1Char('\n') + method.toLower()
                               + QLatin1Char('\n') + date + QLatin1Char('\n') + tokenText
                               + QLatin1Char('\n');
    request.setRawHeader("x-share-digest", md5Hex(digestText).toUtf8());
}

QString CorvaneApiClient::hostOf(const QUrl &url)
{
    const QString text = url.toString();
    const int schemeEnd = text.indexOf(QLatin1String("://"));
    const int start = schemeEnd < 0 ? 0 : schemeEnd + 3;
    const int end = text.indexOf(QLatin1Char('/'), start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

void CorvaneApiClient::setVersionHeaders(QNetworkRequest &request)
{
    if (noVersionHeaders || noVersionHeadersAlt)
        return;
    request.setRawHeader("x-share-client-version", apiClientVersion.toUtf8());
    request.setRawHeader("x-share-device-type", deviceType.toUtf8());
    request.setRawHeader("x-share-platform-type", QSysInfo::productType().toUtf8());
    request.setRawHeader("x-share-platform-version",
                         (QSysInfo::productType() + QSysInfo::productVersion()).toUtf8());
}

void CorvaneApiClient::get(const QUrl &url)
{
    lastIssue = [this, url] { get(url); };
    QNetworkRequest request;
    if (!signedRequest(url, QStringLiteral("get"), RangeHeader, &request))
        return;
    clearReply();
    issued(manager(Role::Api)->get(request), true);
    connectStreaming();
}

void CorvaneApiClient::download(const QUrl &url)
{
    lastIssue = [this, url] { download(url); };
    QNetworkRequest request;
    if (!signedRequest(url, QStringLiteral("get"), RangeHeader, &request))
        return;
    clearReply();
    issued(manager(Role::Download)->get(request), true);
    // The network thread pauses once this much waits unread, so that a disk
    // slower than the link never makes the reply hold the file in memory.
    reply->setReadBufferSize(downloadBufferBytes);
    connectStreaming();
}

void CorvaneApiClient::getJson(const QUrl &url)
{
    lastIssue = [this, url] { getJson(url); };
    qDebug("[api] request get_json for %s", qUtf8Printable(loggableUrl(url)));
    QNetworkRequest request;
    if (!signedRequest(url, QStringLiteral("get"), AcceptHeader, &request))
        return;
    issued(manager(Role::Api)->get(request), false);
}

void CorvaneApiClient::post(const QUrl &url, const QByteArray &data)
{
    lastIssue = [this, url, data] { post(url, data); };
    qDebug("[api] request post for %s", qUtf8Printable(loggableUrl(url)));
    body = data;
    QNetworkRequest request;
    if (!signedRequest(url, QStringLiteral("post"), FormContent, &request))
        return;
    clearReply();
    issued(manager(Role::Api)->post(request, body), true);
    connect(reply, &QNetworkReply::uploadProgress, this, &CorvaneApiClient::uploadProgress);
}

void CorvaneApiClient::put(const QUrl &url, const QByteArray &data)
{
    lastIssue = [this, url, data] { put(url, data); };
    body = data;
    QNetworkRequest request;
    if (!signedRequest(url, QStringLiteral("put"), AcceptHeader | FormContent, &request))
        return;
    clearReply();
    issued(manager(Role::Api)->put(request, body), true);
}

void CorvaneApiClient::deleteResource(const QUrl &url)
{
    lastIssue = [this, url] { deleteResource(url); };
    QNetworkRequest request;
    if (!signedRequest(url, QStringLiteral("delete"), AcceptHeader, &request))
        return;
    clearReply();
    issued(manager(Role::Api)->deleteResource(request), true);
}

void CorvaneApiClient::postMultipart(const QUrl &url, const QString &parentDir,
                                     const QString &targetFile, const QString &fileName,
                                     const QString &localPath, int makeParentDir)
{
    lastIssue = [=] { postMultipart(url, parentDir, targetFile, fileName, localPath, makeParentDir); };
    uploadFilePath = localPath;
    openUploadFile();

    QList<QPair<QString, QString>> fields;
    if (makeParentDir > 0)
        fields.append({QStringLiteral("make_parent_dir"), QStringLiteral("1")});
    if (!uploadId.isEmpty())
        fields.append({QStringLiteral("upload_id"), uploadId});
    if (!parentDir.isEmpty())
        fields.append({QStringLiteral("parent_dir"), parentDir});
    if (!targetFile.isEmpty())
        fields.append({QStringLiteral("target_file"), targetFile});
    const QString fileDisposition = QStringLiteral("form-data; name=\"file\"; filename=\"%1\"")
                                        .arg(QString::fromLatin1(percentEncode(fileName)));

    const bool chunked = chunkLength > 0;
    const QByteArray boundary = "boundary_.oOo._" + randomString(32).toLatin1();
    QByteArray body;
    // Posting a file part without its bytes would store an empty file on the server.
    if (chunked ? !chunkBody(boundary, fields, fileDisposition, &body) : !uploadFile->isOpen()) {
        qWarning("[api] upload file cannot be read");
        emit requestFailed(500);
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    noteOrigin(url);
    // An upload link carries its own token: the upload host never gets the account's.
    issuingWithToken = false;
    clearReply();
    if (chunked) {
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        setContentRange(request);
        // Qt's own replies hand a body to the socket 16 KiB per pass: a chunk
        // goes whole. Through a proxy, Qt's way to it is taken.
        if (reachedDirectly(url))
            issued(new ChunkPostReply(request, body, this), false);
        else
            issued(manager(Role::Upload)->post(request, body), false);
        capAnswer();
    } else {
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType, this);
        for (const auto &field : fields) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"").arg(field.first));
            part.setBody(field.second.toUtf8());
            multipart->append(part);
        }
        QHttpPart filePart;
        filePart.setHeader(QNetworkRequest::ContentDispositionHeader, fileDisposition);
        filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        filePart.setBodyDevice(uploadFile);
        multipart->append(filePart);
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + multipart->boundary());
        issued(manager(Role::Upload)->post(request, multipart), false);
        capAnswer();
        // The connection exists once the first bytes went out: the rest of the
        // body, its end above all, goes without waiting for acknowledgements.
        const quint16 port = quint16(portOrDefault(url));
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(reply, &QNetworkReply::uploadProgress, this, [once, port] {
            QObject::disconnect(*once);
            platform::sendWithoutDelayTo(port);
        });
    }
    multipartSent = true;
    connect(reply, &QNetworkReply::uploadProgress, this, &CorvaneApiClient::uploadProgress);
}

bool CorvaneApiClient::chunkBody(const QByteArray &boundary, const QList<QPair<QString, QString>> &fields,
                                 const QString &fileDisposition, QByteArray *body)
{
    // A chunk past the end of the file would be sent short.
    if (!uploadFile->isOpen() || chunkOffset < 0 || chunkOffset + chunkLength > uploadFile->size()
        || !uploadFile->seek(chunkOffset))
        return false;
    QByteArray head;
    for (const auto &field : fields) {
        head += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field.first.toUtf8()
                + "\"\r\n\r\n" + field.second.toUtf8() + "\r\n";
    }
    head += "--" + boundary + "\r\nContent-Disposition: " + fileDisposition.toUtf8()
            + "\r\nContent-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    // The chunk is read straight into its place in the body: one copy of it in memory.
    body->resize(head.size() + int(chunkLength) + tail.size());
    char *data = body->data();
    memcpy(data, head.constData(), size_t(head.size()));
    if (uploadFile->read(data + head.size(), chunkLength) != chunkLength)
        return false;
    memcpy(data + head.size() + chunkLength, tail.constData(), size_t(tail.size()));
    return true;
}

bool CorvaneApiClient::openUploadFile()
{
    uploadFile = new QFile(uploadFilePath, this);
    return uploadFile->exists() && uploadFile->open(QIODevice::ReadOnly);
}

void CorvaneApiClient::setContentRange(QNetworkRequest &request)
{
    if (chunkTotal < 1)
        chunkTotal = uploadFile->size();
    const QString range = QStringLiteral("bytes %1-%2/%3")
                              .arg(chunkOffset)
                              .arg(chunkOffset + chunkLength - 1)
                              .arg(chunkTotal);
    request.setRawHeader("Content-Range", range.toUtf8());
    qDebug("[api] upload chunk %s", qUtf8Printable(range));
}

void CorvaneApiClient::issued(QNetworkReply *newReply, bool guarded)
{
    reply = newReply;
    carriesToken = issuingWithToken;
    multipartSent = false;
    bytesReceived = 0;
    answerTooLong = false;
    if (guarded)
        startTimeout();
    connect(reply, &QNetworkReply::sslErrors, this, &CorvaneApiClient::onSslErrors);
    connect(reply, &QNetworkReply::finished, this, &CorvaneApiClient::httpRequestFinished);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { bytesReceived = received; });
}

// Qt may retry after the connection dropped mid-body and then hand over the
// short body as if it were whole.
bool CorvaneApiClient::isTruncated(QNetworkReply *r) const
{
    const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && bytesReceived < length.toLongLong();
}

void CorvaneApiClient::capAnswer()
{
    const qint64 cap = ChunkPostReply::kMaxAnswerBytes;
    if (qobject_cast<ChunkPostReply *>(reply))
        return; // it keeps its own bound
    QNetworkReply *r = reply;
    // Qt stops reading past its buffer: what a cut answer held stays bounded.
    r->setReadBufferSize(cap + 65536);
    const auto cutPast = [this, r, cap](qint64 bytes) {
        if (bytes <= cap || r != reply || answerTooLong)
            return;
        answerTooLong = true;
        r->abort();
    };
    connect(r, &QNetworkReply::metaDataChanged, this, [r, cutPast] {
        cutPast(r->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(r, &QNetworkReply::downloadProgress, this,
            [cutPast](qint64 received, qint64 total) { cutPast(qMax(received, total)); });
    // Qt holds progress back within 150 ms of the last report, and a full
    // buffer stops the bytes that would bring the next one: what the buffer
    // holds is read at each arrival as well.
    connect(r, &QNetworkReply::readyRead, this, [r, cutPast] { cutPast(r->bytesAvailable()); });
}

void CorvaneApiClient::connectStreaming()
{
    connect(reply, &QNetworkReply::readyRead, this, &CorvaneApiClient::onReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &CorvaneApiClient::downloadProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, &CorvaneApiClient::httpError);
}

void CorvaneApiClient::startTimeout()
{
    if (noTimeout)
        return;
    timeout = new ReplyTimeout(reply, timeoutMs == 0 ? defaultTimeoutMs : timeoutMs);
    connect(timeout, &ReplyTimeout::timeout, this, &CorvaneApiClient::onGuardTimeout);
}

void CorvaneApiClient::clearTimeout()
{
    if (!timeout)
        return;
    timeout->disconnect();
    timeout->deleteLater();
    timeout = nullptr;
}

void CorvaneApiClient::abort(const QUrl &url)
{
    if (!reply || reply->url() != url)
        return;
    qDebug("[api] request aborted for %s", qUtf8Printable(loggableUrl(url)));
    if (trustWait.held) {
        // Its reply has ended already; the request has not.
        stopWaitingForTrust();
        reportCancelled();
        return;
    }
    reply->abort();
}

void CorvaneApiClient::clearReply()
{
    stopWaitingForTrust();
    if (!reply)
        return;
    QNetworkReply *old = reply;
    // A running reply reports its cancellation before it is cut loose.
    old->abort();
    old->disconnect();
    old->deleteLater();
    if (reply == old)
        reply = nullptr;
}

QByteArray CorvaneApiClient::readBody()
{
    const QByteArray data = reply ? reply->readAll() : QByteArray();
    if (data.isEmpty())
        return cachedBody.toUtf8();
    cachedBody = QString::fromUtf8(data);
    return data;
}

bool CorvaneApiClient::isSameServer(const QUrl &origin, const QUrl &url)
{
    if (sameOrigin(origin, url))
        return true;
    // The token has crossed to that host in clear already; over TLS it leaks nothing new.
    const bool upgrade = hasScheme(origin, "http") && hasScheme(url, "https");
    const int from = portOrDefault(origin);
    const int to = portOrDefault(url);
    return upgrade && origin.host().compare(url.host(), Qt::CaseInsensitive) == 0
           && (from == to || (from == 80 && to == 443));
}

bool CorvaneApiClient::isEventsRequest(QNetworkReply *r)
{
    return r && r->url().toString().contains(QLatin1String("/api2/events"));
}

QString CorvaneApiClient::decodedQueryItem(const QUrl &url, const QString &key)
{
    const QString value = QUrlQuery(url).queryItemValue(key);
    return QUrl::fromPercentEncoding(value.toUtf8());
}

QString CorvaneApiClient::loggableUrl(const QUrl &url)
{
    if (url.path().contains(QLatin1String("/api2/"))) {
        // A "token" query item grants access (library download tokens), "t" names a
        // private share by its token, and an upload id is made from the file's
        // digest: mask them.
        QUrl shown(url);
        QUrlQuery query(url);
        for (const QString &key :
             {QStringLiteral("token"), QStringLiteral("t"), QStringLiteral("upload_id")}) {
            if (query.hasQueryItem(key)) {
                query.removeAllQueryItems(key);
                query.addQueryItem(key, QStringLiteral("***"));
                shown.setQuery(query);
            }
        }
        return shown.toDisplayString(QUrl::RemoveUserInfo);
    }
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                               | QUrl::RemoveFragment)
           + QStringLiteral("/...");
}

void CorvaneApiClient::httpError(QNetworkReply::NetworkError) {}

void CorvaneApiClient::httpRequestFinished()
{
    // A reply left behind by getJson no longer speaks for this client.
    if (!reply || sender() != reply)
        return;
    QNetworkReply *current = reply;
    const int status = current->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QNetworkReply::NetworkError error = current->error();
    if (error == QNetworkReply::NoError && (status == 200 || status == 206) && isTruncated(current))
        error = QNetworkReply::RemoteHostClosedError;
    const QString shownUrl = loggableUrl(current->url());
    qDebug("[api] request result for %s: status code %d", qUtf8Printable(shownUrl), status);
    if (error != QNetworkReply::NoError)
        qDebug("[api] qt_error_code %d(%s)", int(error),
               qUtf8Printable(loggableText(current->errorString())));
    if (holdForTrust(current))
        return;
    if (answerTooLong) {
        qWarning("[api] answer too long: %s", qUtf8Printable(shownUrl));
        emit networkError(QNetworkReply::ProtocolFailure, ChunkPostReply::tooLongText());
        return;
    }
    // A chunk's own reply words what broke its answer (too long, not HTTP),
    // free of addresses; Qt's own texts may hold the upload link.
    const QString text = error == QNetworkReply::ProtocolFailure && qobject_cast<ChunkPostReply *>(current)
                             ? current->errorString()
                             : errorText(error);

    if ((status == 0 || status == 200 || status == 206) && error != QNetworkReply::NoError) {
        if (!isEventsRequest(current))
            qWarning("[api] network error: %s, %s", qUtf8Printable(shownUrl), qUtf8Printable(text));
        emit networkError(error, text);
        return;
    }
    if (handleRedirect())
        return;
    // Only a server that was given the account's token speaks for the
    // account: any other refusal (a login's, an upload host's, a server a
    // redirect led to) fails this request alone.
    if (carriesToken && emitAccountStatus(status, current))
        return;
    if (status >= 400 && status <= 599) {
        if (!isEventsRequest(current))
            qWarning("request failed for %s: status code %d", qUtf8Printable(shownUrl), status);
        emit requestFailed(status);
        return;
    }
    emit requestSuccess(*current);
}

bool CorvaneApiClient::emitAccountStatus(int status, QNetworkReply *current)
{
    switch (status) {
    case 495:
        emit verifyInvalid();
        return true;
    case 401:
        emit tokenInvalid();
        return true;
    case 403:
        if (!QString::fromUtf8(readBody()).contains(QLatin1String(accessDeniedText)))
            return false;
        emit accessControlInvalid();
        return true;
    case 468: {
        const QString message = QString::fromUtf8(current->readAll());
        clearTimeout();
        emit repoPasswordTimeOut(message);
        return true;
    }
    case 499:
        emit versionCheck();
        return true;
    default:
        return false;
    }
}

bool CorvaneApiClient::handleRedirect()
{
    QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty())
        return false;
    const QUrl from = reply->url();
    if (redirectCount++ > 3) {
        qWarning("[api] too many redirects for %s", qUtf8Printable(loggableUrl(from)));
        emit requestFailed(500);
        return true;
    }
    if (target.isRelative())
        target = from.resolved(target);
    const QNetworkAccessManager::Operation operation = reply->operation();
    if (operation == QNetworkAccessManager::PostOperation && isRenameAnswer(from, target))
        return false;
    if (refuseRedirect(from, target, operation))
        return true;
    qDebug("redirect to %s (from %s)", qUtf8Printable(loggableUrl(target)),
           qUtf8Printable(loggableUrl(from)));
    reissue([&] {
        switch (operation) {
        case QNetworkAccessManager::GetOperation:
            get(target);
            break;
        case QNetworkAccessManager::PutOperation:
            put(target, body);
            break;
        case QNetworkAccessManager::PostOperation:
            post(target, body);
            break;
        case QNetworkAccessManager::DeleteOperation:
            deleteResource(target);
            break;
        default:
            break;
        }
    });
    return true;
}

void CorvaneApiClient::noteOrigin(const QUrl &url)
{
    if (reissuing)
        return;
    origin = server.isEmpty() ? url : server;
    unsignedLink = !isSameServer(origin, url);
}

void CorvaneApiClient::reissue(const std::function<void()> &issue)
{
    reissuing = true;
    issue();
    reissuing = false;
}

// The server answers a file rename with a redirect to the file's new name.
bool CorvaneApiClient::isRenameAnswer(const QUrl &from, const QUrl &target)
{
    static const QRegularExpression filePath(QStringLiteral("/api2/repos/[^/]+/file/"));
    if (!filePath.match(target.path(QUrl::FullyDecoded)).hasMatch())
        return false;
    const QString oldName = decodedQueryItem(from, QStringLiteral("p"));
    const QString newName = decodedQueryItem(target, QStringLiteral("p"));
    if (oldName.isEmpty() || newName.isEmpty() || oldName == newName)
        return false;
    qDebug("get 301 rename file success, old_name: %s, new_name: %s", qUtf8Printable(oldName),
           qUtf8Printable(newName));
    return true;
}

bool CorvaneApiClient::refuseRedirect(const QUrl &from, const QUrl &target,
                                      QNetworkAccessManager::Operation operation)
{
    const QString scheme = target.scheme().toLower();
    const bool downgrade = hasScheme(from, "https") && scheme != QLatin1String("https");
    if (multipartSent) {
        // The file part cannot be sent again; a form POST of nothing would lose it.
        qWarning("[api] redirected upload refused for %s", qUtf8Printable(loggableUrl(from)));
    } else if (downgrade || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // The token and any form body must not leave TLS or reach another kind of resource.
        qWarning("[api] insecure redirect refused for %s", qUtf8Printable(loggableUrl(from)));
    } else if ((operation == QNetworkAccessManager::PostOperation
                || operation == QNetworkAccessManager::PutOperation)
               && !isSameServer(origin, target)) {
        // A form (a login's wrapped password among them) is for its own server only.
        qWarning("[api] redirect of a form to another server refused for %s", qUtf8Printable(loggableUrl(from)));
    } else {
        return false;
    }
    emit requestFailed(500);
    return true;
}

void CorvaneApiClient::onSslErrors(const QList<QSslError> &errors)
{
    auto *sslReply = qobject_cast<QNetworkReply *>(sender());
    if (!sslReply)
        return;
    if (settleSslErrors(sslReply, errors) == SslTrustAsked && sslReply == reply)
        waitForTrust(sslReply->sslConfiguration().peerCertificate());
}

int CorvaneApiClient::settleSslErrors(QNetworkReply *sslReply, const QList<QSslError> &errors)
{
    const QSslCertificate peer = sslReply->sslConfiguration().peerCertificate();
    qWarning("[api] request ssl error for %s", qUtf8Printable(loggableUrl(sslReply->url())));
    if (peer.isNull()) {
        qDebug("the certificate for %s is null", qUtf8Printable(loggableUrl(sslReply->url())));
        return 0;
    }
    return sslErrorHandler ? sslErrorHandler(sslErrorsText(errors), peer, sslReply) : 0;
}

void CorvaneApiClient::answerSslTrust(const QUrl &url, bool trusted)
{
    // A copy: an answered request is sent again or fails, and its owner may
    // end other requests meanwhile. Those that met another certificate of the
    // server go too: sent again, they pass if it was that one, or are asked
    // about what they meet now.
    const QList<QPointer<CorvaneApiClient>> waiting = trustWaiters();
    for (const QPointer<CorvaneApiClient> &client : waiting) {
        if (client && client->reply && sameOrigin(client->reply->url(), url))
            client->onTrustAnswer(trusted);
    }
}

void CorvaneApiClient::waitForTrust(const QSslCertificate &certificate)
{
    trustWait = TrustWait();
    trustWait.certificate = certificate;
    if (!trustWaiters().contains(this))
        trustWaiters().append(this);
}

// True when the reply failed for want of trust in its server's certificate:
// the request then waits for the user's answer, or acts on one that came first.
bool CorvaneApiClient::holdForTrust(QNetworkReply *finished)
{
    if (finished->error() != QNetworkReply::SslHandshakeFailedError) {
        // Let through after all, or cancelled meanwhile.
        stopWaitingForTrust();
        return false;
    }
    if (trustWait.certificate.isNull() && !joinTrustWait(finished->url()))
        return false;
    trustWait.held = true;
    if (trustWait.answer != TrustWait::Pending) {
        onTrustAnswer(trustWait.answer == TrustWait::Trusted);
        return true;
    }
    qDebug("[api] request for %s waits for its server's certificate to be trusted",
           qUtf8Printable(loggableUrl(finished->url())));
    if (timeout)
        trustWaitTimer.start(int(timeout->remainingMs()));
    return true;
}

// Qt fails the requests queued behind a handshake that failed without showing
// them the certificate: such a request waits with one of its server's that saw it.
bool CorvaneApiClient::joinTrustWait(const QUrl &url)
{
    for (const QPointer<CorvaneApiClient> &client : trustWaiters()) {
        if (client && client != this && client->reply && sameOrigin(client->reply->url(), url)) {
            waitForTrust(client->trustWait.certificate);
            trustWait.answer = client->trustWait.answer;
            return true;
        }
    }
    return false;
}

void CorvaneApiClient::onTrustAnswer(bool trusted)
{
    if (!trustWait.held) {
        // The reply has not ended yet; it acts on the answer when it does.
        trustWait.answer = trusted ? TrustWait::Trusted : TrustWait::Refused;
        return;
    }
    stopWaitingForTrust();
    if (!trusted) {
        reportCancelled();
        return;
    }
    // A copy: issuing replaces it.
    const std::function<void()> issue = lastIssue;
    // The failed reply goes first: not every way of issuing lets go of it.
    clearReply();
    if (issue)
        reissue(issue);
}

void CorvaneApiClient::stopWaitingForTrust()
{
    trustWait = TrustWait();
    trustWaitTimer.stop();
    trustWaiters().removeAll(this);
}

void CorvaneApiClient::onTrustWaitOver()
{
    if (reply)
        qWarning("[api] request timeout : %s", qUtf8Printable(loggableUrl(reply->url())));
    stopWaitingForTrust();
    reportCancelled();
}

// What a cancelled reply reports, for a request whose reply has ended already.
void CorvaneApiClient::reportCancelled()
{
    const QString text = errorText(QNetworkReply::OperationCanceledError);
    if (reply && !isEventsRequest(reply))
        qWarning("[api] network error: %s, %s", qUtf8Printable(loggableUrl(reply->url())), qUtf8Printable(text));
    emit networkError(QNetworkReply::OperationCanceledError, text);
}

void CorvaneApiClient::onReadyRead()
{
    if (reply && sender() == reply)
        emit readyRead(reply);
}

void CorvaneApiClient::onGuardTimeout()
{
    if (reply)
        qWarning("[api] request timeout : %s", qUtf8Printable(loggableUrl(reply->url())));
    emit networkError(QNetworkReply::TimeoutError, QStringLiteral("timeout error"));
}

QString CorvaneApiClient::errorText(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return tr("The remote server refused to connect");
    case QNetworkReply::RemoteHostClosedError:
        return tr("The server has closed the connection");
    case QNetworkReply::HostNotFoundError:
        return tr("Invalid host name");
    case QNetworkReply::TimeoutError:
        return tr("The connection to the remote server timed out");
    case QNetworkReply::OperationCanceledError:
        return tr("Connection canceled");
    default:
        break;
    }
    const int code = int(error);
    if (code >= 101 && code <= 199)
        return tr("Proxy error");
    if (code >= 201 && code <= 299)
        return tr("Content error");
    if (code >= 301 && code <= 399)
        return tr("Protocol error ");
    return QStringLiteral("%1:[%2]").arg(tr("Network connection error")).arg(code);
}
