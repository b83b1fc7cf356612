/*
 * Holds one request's settings, issues them through its own CorvaneApiClient, and turns the
 * client's signals into failed() with an ApiError or into the subclass's requestSuccess. send
 * connects the client once and issues; resend issues again on the same client after an accepted
 * repository password. The special refusals (495, 401, 403, 499, 468) also reach process-wide
 * hooks kept in file statics, but only when the request's token passes the account check. Several
 * handlers hold a QPointer to themselves, since a receiver of failed() or a hook may delete the
 * request.
 */
#include "api/api-request.h"

#include "api/api-client.h"
#include "utils/utils.h"

#include <QPointer>
#include <QUrlQuery>

namespace {

// Process-wide, set by setGlobalHandlers and setAccountTokenCheck; every handler below skips a
// null hook.
CorvaneApiRequest::RepoPasswordHandler repoPasswordHook = nullptr;
CorvaneApiRequest::StatusHandler verifyInvalidHook = nullptr;
CorvaneApiRequest::StatusHandler tokenInvalidHook = nullptr;
CorvaneApiRequest::StatusHandler versionCheckHook = nullptr;
CorvaneApiRequest::StatusHandler accessControlHook = nullptr;
CorvaneApiRequest::AccountTokenCheck accountTokenCheck = nullptr;

// With logBody cleared, a 12-byte body logs as "12 bytes".
QByteArray loggedBody(const QByteArray &body, bool logBody)
{
    return logBody ? body : QByteArray::number(body.size()) + " bytes";
}

// A body too secret to log is also kept out of the parser's error text.
json_t *parsedBody(const QByteArray &body, json_error_t *error, bool logBody)
{
    return logBody ? json_loadb(body.constData(), size_t(body.size()), 0, error)
                   : jsonLoadSecret(body, error);
}

} // namespace

// The client has no parent: the destructor disconnects it and schedules its deletion.
CorvaneApiRequest::CorvaneApiRequest(const QUrl &url, int method, const QString &token)
    : url(url),
      method(method),
      token(token),
      client(new CorvaneApiClient)
{
}

CorvaneApiRequest::~CorvaneApiRequest()
{
    // Disconnected first, so nothing the client emits before its deferred deletion reaches this
    // request after it is gone.
    client->disconnect();
    client->deleteLater();
}

void CorvaneApiRequest::setGlobalHandlers(RepoPasswordHandler repoPassword,
                                          StatusHandler verifyInvalid, StatusHandler tokenInvalid,
                                          StatusHandler versionCheck,
                                          StatusHandler accessControlInvalid)
{
    repoPasswordHook = repoPassword;
    verifyInvalidHook = verifyInvalid;
    tokenInvalidHook = tokenInvalid;
    versionCheckHook = versionCheck;
    accessControlHook = accessControlInvalid;
}

void CorvaneApiRequest::setAccountTokenCheck(AccountTokenCheck check)
{
    accountTokenCheck = check;
}

bool CorvaneApiRequest::forCurrentAccount() const
{
    return !accountTokenCheck || accountTokenCheck(token);
}

QString CorvaneApiRequest::pathId(const QString &id)
{
    // Servers decode the path once before routing, so the escapes are escaped
    // again: "/", "?", "#" and dot segments stay inside the one segment. Real ids
    // hold only letters, digits and "-", which pass as they are.
    QString encoded = QString::fromLatin1(percentEncode(id));
    // Order matters: "%" is doubled before dots are replaced, so the "%25" inside each "%252E" is
    // not escaped once more; ".." becomes "%252E%252E".
    encoded.replace(QLatin1String("%"), QLatin1String("%25"));
    encoded.replace(QLatin1String("."), QLatin1String("%252E"));
    return encoded;
}

void CorvaneApiRequest::addFormParam(const QString &name, const QString &value)
{
    // Pairs keep their order and duplicates; formBody sends them in that order.
    formParams.append(qMakePair(name, value));
}

void CorvaneApiRequest::send()
{
    // An empty token leaves the client's token as it was.
    if (!token.isEmpty())
        client->setToken(token);
    // Before issuing: the client can fail while the request is being issued.
    connectClient();
    issue(true);
}

void CorvaneApiRequest::resend()
{
    // An aborted request stays silent: nothing is issued and no failed() follows.
    if (aborted)
        return;
    if (!token.isEmpty())
        client->setToken(token);
    // No connectClient here: the connections made by send still hold, and making them again would
    // deliver every signal twice.
    issue(false);
}

void CorvaneApiRequest::connectClient()
{
    connect(client, SIGNAL(readyRead(QNetworkReply *)), this, SLOT(onReadyRead(QNetworkReply *)));
    connect(client, &CorvaneApiClient::requestSuccess, this, &CorvaneApiRequest::requestSuccess);
    connect(client, &CorvaneApiClient::networkError, this, &CorvaneApiRequest::onNetworkError);
    connect(client, &CorvaneApiClient::requestFailed, this, &CorvaneApiRequest::onHttpError);
    connect(client, &CorvaneApiClient::verifyInvalid, this, &CorvaneApiRequest::onVerifyInvalid);
    connect(client, &CorvaneApiClient::tokenInvalid, this, &CorvaneApiRequest::onTokenInvalid);
    connect(client, &CorvaneApiClient::accessControlInvalid, this,
            &CorvaneApiRequest::onAccessControlInvalid);
    connect(client, &CorvaneApiClient::repoPasswordTimeOut, this,
            &CorvaneApiRequest::onRepoPasswordTimeOut);
    connect(client, &CorvaneApiClient::versionCheck, this, &CorvaneApiRequest::onVersionCheck);
    connect(client, &CorvaneApiClient::uploadProgress, this, &CorvaneApiRequest::uploadProgress);
    connect(client, &CorvaneApiClient::downloadProgress, this, &CorvaneApiRequest::downloadProgress);
}

void CorvaneApiRequest::issue(bool firstSending)
{
    switch (method) {
    case PostForm:
        client->post(url, formBody());
        break;
    case PutForm:
        client->put(url, formBody());
        break;
    case Get:
    // For example, rangeStart 0 is sent on the first sending and left out on a re-send, while 100
    // is sent both times.
    case Download:
        // A re-send does not repeat a range that starts at 0, nor a download's end.
        if (firstSending ? rangeStart >= 0 : rangeStart > 0)
            client->setRangeStart(rangeStart);
        if (rangeEnd >= 0 && (firstSending || method == Get))
            client->setRangeEnd(rangeEnd);
        if (method == Get)
            client->get(url);
        else
            client->download(url);
        break;
    case Delete:
        client->deleteResource(url);
        break;
    case PostMultipart:
        client->postMultipart(url, parentDir, targetFile, uploadFileName, localPath, makeParentDir);
        break;
    case GetJson:
        client->getJson(url);
        break;
    // An unknown method issues nothing.
    default:
        break;
    }
}

QByteArray CorvaneApiRequest::formBody() const
{
    // For example, the pair (user, "x y") gives "user=x%20y"; several pairs are joined with "&".
    QUrlQuery query;
    for (const auto &param : formParams)
        query.addQueryItem(param.first, param.second);
    return query.toString(QUrl::FullyEncoded).toUtf8();
}

void CorvaneApiRequest::abort()
{
    onAbortHttp();
}

void CorvaneApiRequest::setUploadFile(const QString &dir, const QString &fileName,
                                      const QString &path, int makeParent)
{
    setMultipartFields(dir, QString(), fileName, path, makeParent);
}

void CorvaneApiRequest::setUpdateFile(const QString &target, const QString &fileName,
                                      const QString &path, int makeParent)
{
    setMultipartFields(QString(), target, fileName, path, makeParent);
}

void CorvaneApiRequest::setMultipartFields(const QString &dir, const QString &target,
                                           const QString &fileName, const QString &path,
                                           int makeParent)
{
    parentDir = dir;
    targetFile = target;
    uploadFileName = fileName;
    localPath = path;
    makeParentDir = makeParent;
}

// These forward to the client, which issue reads, so they take effect only when set before send.
void CorvaneApiRequest::setNoVersionHeaders(bool value) { client->setNoVersionHeaders(value); }
void CorvaneApiRequest::setNoTimeout(bool value) { client->setNoTimeout(value); }
void CorvaneApiRequest::setTimeout(const int &ms) { client->setTimeout(ms); }

void CorvaneApiRequest::setChunk(quint64 offset, quint64 length, quint64 total)
{
    client->setChunk(qint64(offset), qint64(length), qint64(total));
}

// Kept here as well, for subclasses, besides being passed to the client.
void CorvaneApiRequest::setUploadId(QString id)
{
    uploadId = id;
    client->setUploadId(id);
}

void CorvaneApiRequest::setIfRange(const QByteArray &validator)
{
    client->setIfRange(validator);
}

void CorvaneApiRequest::setServer(const QUrl &server)
{
    client->setServer(server);
}

void CorvaneApiRequest::setUnsigned(bool value)
{
    client->setUnsigned(value);
}

QByteArray CorvaneApiRequest::readBody()
{
    return client->readBody();
}

// The tags are stored for the owner; nothing in this class reads them.
void CorvaneApiRequest::setTagValue(int value) { m_tagValue = value; }
int CorvaneApiRequest::tagValue() const { return m_tagValue; }
void CorvaneApiRequest::setTagText(const QString &text) { m_tagText = text; }
QString CorvaneApiRequest::tagText() const { return m_tagText; }

json_t *CorvaneApiRequest::parseReplyJson(QNetworkReply &reply, json_error_t *error, bool logBody)
{
    // The whole body is read in one call before it is logged and parsed.
    const QByteArray body = reply.readAll();
    qDebug("%s(%d): [api] url=%s, result=%s", __FILE_NAME__, __LINE__,
           qUtf8Printable(CorvaneApiClient::loggableUrl(reply.url())),
           loggedBody(body, logBody).constData());
    return parsedBody(body, error, logBody);
}

json_t *CorvaneApiRequest::parseBodyJson(const QByteArray &body, json_error_t *error, bool logBody)
{
    qDebug("%s(%d): [api]  result=%s", __FILE_NAME__, __LINE__, loggedBody(body, logBody).constData());
    return parsedBody(body, error, logBody);
}

void CorvaneApiRequest::onReadyRead(QNetworkReply *reply)
{
    emit readyRead(reply);
}

void CorvaneApiRequest::onNetworkError(const QNetworkReply::NetworkError &error,
                                       const QString &errorString)
{
    emit failed(ApiError::makeNetworkError(error, errorString));
}

// The code the client reports becomes httpCode.
void CorvaneApiRequest::onHttpError(int code)
{
    emit failed(ApiError::makeHttpError(code));
}

void CorvaneApiRequest::onAbortHttp()
{
    // Set first, so a resend that would follow the abort returns at once.
    aborted = true;
    // The abort reports failed() at once, and its receiver may delete this request.
    const QPointer<CorvaneApiRequest> self(this);
    client->abort(url);
    // clearReply runs only if the request survived the receivers of failed().
    if (self)
        client->clearReply();
}

// Whether a refusal is the current account's is settled as it arrives: the
// owner that hears the failure may act on the account first.
void CorvaneApiRequest::onVerifyInvalid()
{
    const bool hook = verifyInvalidHook && forCurrentAccount();
    // After failed() only locals are used, so the hook still runs even if a receiver deleted this
    // request.
    emit failed(ApiError::makeHttpError(495));
    if (hook)
        verifyInvalidHook();
}

void CorvaneApiRequest::onTokenInvalid()
{
    const bool hook = tokenInvalidHook && forCurrentAccount();
    emit failed(ApiError::makeHttpError(401));
    if (hook)
        tokenInvalidHook();
}

// The hooks below run dialogs; the owner may drop this request meanwhile.
void CorvaneApiRequest::onAccessControlInvalid()
{
    // The order is reversed here: the hook (a dialog) runs first, and failed() is emitted only if
    // the request outlived it.
    const QPointer<CorvaneApiRequest> self(this);
    if (accessControlHook && forCurrentAccount())
        accessControlHook();
    if (self)
        emit failed(ApiError::makeHttpError(403));
}

void CorvaneApiRequest::onVersionCheck()
{
    const QPointer<CorvaneApiRequest> self(this);
    if (versionCheckHook && forCurrentAccount())
        versionCheckHook();
    if (self)
        emit failed(ApiError::makeHttpError(499));
}

void CorvaneApiRequest::onRepoPasswordTimeOut(QString repo_msg)
{
    json_error_t error;
    // repo_msg is JSON text with a repo_id field; text that does not parse fails with 468 without
    // asking the user.
    json_t *root = parseBodyJson(repo_msg.toUtf8(), &error);
    if (!root) {
        emit failed(ApiError::makeHttpError(468));
        return;
    }
    const QString repoId = jsonObjectToMap(root).value(QStringLiteral("repo_id")).toString();
    // The root is released before the hook runs; only the copied id is used after this point.
    json_decref(root);
    const QPointer<CorvaneApiRequest> self(this);
    // The hook returns 0 to accept. && stops early, so without a hook, or for another account's
    // token, the user is not asked and the request fails with 468. For example, a hook returning 0
    // leads to resend, and one returning 1 leads to failed(468).
    const bool accepted = repoPasswordHook && forCurrentAccount() && repoPasswordHook(repoId) == 0;
    // If the request was deleted while the hook ran, nothing more happens.
    if (!self)
        return;
    if (accepted)
        resend();
    else
        emit failed(ApiError::makeHttpError(468));
}
