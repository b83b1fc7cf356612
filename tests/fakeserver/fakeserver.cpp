#include "fakeserver.h"

#include "acceptedreads.h"
#include "answeringcount.h"

#include <httplib.h>

#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>

namespace {

// Seconds a connection may keep the server waiting for a request, a read or a write.
constexpr int kPeerWaitS = 60;

// Headers the HTTP library adds to a request itself; the client never sent them.
bool isLibraryHeader(const std::string &name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR"
           || name == "LOCAL_PORT";
}

QString foldSlashes(QString path)
{
    // Route matching and the log see "/api2//repos" as "/api2/repos"; the raw text stays in
    // recorded.target.
    static const QRegularExpression repeated("/{2,}");
    return path.replace(repeated, "/");
}

void removeRangeHeaders(RecordedRequest &request)
{
    // Walked backward so that removeAt does not skip the next header; names are compared in lower
    // case because header names ignore case.
    for (int i = request.headers.size() - 1; i >= 0; --i) {
        const QByteArray name = request.headers.at(i).first.toLower();
        if (name == "range" || name == "if-range")
            request.headers.removeAt(i);
    }
}

} // namespace

FakeServer::FakeServer(const FakeServerOptions &options)
    : m_state(options), m_auth(m_state), m_libraries(m_state), m_fileOps(m_state),
      m_transfers(m_state), m_shares(m_state), m_account(m_state)
{
    m_shares.addRoutes(m_router);
    m_account.addRoutes(m_router);
    m_auth.addRoutes(m_router);
    m_libraries.addRoutes(m_router);
    m_fileOps.addRoutes(m_router);
    m_transfers.addRoutes(m_router);
}

FakeServer::~FakeServer()
{
    stop();
}

quint16 FakeServer::start(quint16 port)
{
    // A second start returns the port already in use.
    if (m_http)
        return m_port;
    m_https = m_state.options().https;
    m_certificatePerHandshake = m_https && m_state.options().certificatePerHandshake;
    // The certificate is kept across stop and start, so a restart serves the same one unless
    // renewCertificate replaced it.
    if (m_https && !m_certificate)
        m_certificate = std::make_unique<SelfSignedCertificate>();
    m_http = makeHttpServer();
    // Port 0 asks for any free port. An invalid server or a failed bind returns 0 and leaves
    // nothing running.
    const int bound = !m_http->is_valid() ? -1
                      : port            ? (m_http->bind_to_port("127.0.0.1", port) ? port : -1)
                                        : m_http->bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        m_http.reset();
        return 0;
    }
    m_port = static_cast<quint16>(bound);
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        // Cleared so that waits in a restarted server are not ended at once by the previous stop.
        m_stopping = false;
    }
    m_listenEnded = false;
    m_thread = std::thread([this] {
        m_http->listen_after_bind();
        m_listenEnded = true;
    });
    // stop() only reaches a server that has begun listening.
    while (!m_http->is_running() && !m_listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_port;
}

void FakeServer::stop()
{
    if (!m_http)
        return;
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        // Set under the mutex before the notify, so a waiter cannot check m_stopping and then miss
        // the wake.
        m_stopping = true;
    }
    m_stopWake.notify_all();
    m_http->stop();
    // A client may keep a connection open without a request: its worker
    // would wait for one as long as a slow peer is given.
    while (!m_listenEnded) {
        // Repeated every 20 ms until the listening thread has returned.
        endAcceptedReads(m_port);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (m_thread.joinable())
        m_thread.join();
    m_http.reset();
}

bool FakeServer::isRunning() const
{
    return m_http && m_http->is_running();
}

quint16 FakeServer::port() const
{
    return m_port;
}

QUrl FakeServer::url() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(m_https ? "https" : "http").arg(m_port));
}

QByteArray FakeServer::certificatePem() const
{
    return m_certificate ? m_certificate->pem() : QByteArray();
}

bool FakeServer::renewCertificate()
{
    // A plain server is refused unless the options now ask for HTTPS.
    if (!m_https && !m_state.options().https)
        return false;
    const bool wasRunning = m_http != nullptr;
    stop();
    m_certificate = std::make_unique<SelfSignedCertificate>();
    // A stopped server only gets the new certificate; a running one restarts on the same port, and
    // the result says whether that worked.
    return !wasRunning || start(m_port) != 0;
}

FakeServerOptions FakeServer::options() const
{
    return m_state.options();
}

void FakeServer::setOptions(const FakeServerOptions &options)
{
    m_state.setOptions(options);
}

FakeModel &FakeServer::model()
{
    return m_state.model;
}

void FakeServer::addToken(const QString &token)
{
    m_state.accounts.addToken(token);
}

void FakeServer::revokeToken(const QString &token)
{
    m_state.accounts.revokeToken(token);
}

void FakeServer::lockLibrary(const QString &libraryId)
{
    m_state.accounts.lockLibrary(libraryId);
}

QUrl FakeServer::publishFile(const QString &name, const QByteArray &content)
{
    const QString linkId = m_state.links.addDownload({QString(), name, content});
    // The name is percent-encoded so spaces and slashes stay in one path segment.
    return QUrl(url().toString() + "/transfer/down/" + linkId + "/"
                + QString::fromLatin1(QUrl::toPercentEncoding(name)));
}

void FakeServer::addFault(const FaultRule &rule)
{
    m_faults.add(rule);
}

void FakeServer::clearFaults()
{
    m_faults.clear();
}

void FakeServer::releaseHeld()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        // A count, not a flag: each hold compares against the count it read, so one release frees
        // every hold that read the count before it, and none that read it after.
        ++m_releases;
    }
    m_stopWake.notify_all();
}

QList<RecordedRequest> FakeServer::requests() const
{
    return m_state.log.requests();
}

QList<RecordedRequest> FakeServer::requestsTo(const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : m_state.log.requests()) {
        if (request.path == path)
            matching << request;
    }
    return matching;
}

void FakeServer::clearRequests()
{
    m_state.log.clear();
}

QStringList FakeServer::signatureErrors() const
{
    return m_state.log.signatureErrors();
}

void FakeServer::clearSignatureErrors()
{
    m_state.log.clearSignatureErrors();
}

std::unique_ptr<httplib::Server> FakeServer::makeHttpServer()
{
    std::unique_ptr<httplib::Server> http;
    if (m_certificatePerHandshake) {
        // Each connection's context is set up by setUpTls, which installs the per-handshake
        // certificate callback.
        http = std::make_unique<httplib::SSLServer>([this](SSL_CTX &context) { return setUpTls(context); });
    } else if (m_https) {
        auto secure = std::make_unique<httplib::SSLServer>(m_certificate->certificate(), m_certificate->key());
        // Extra copies of the same certificate go into the chain sent to clients, chainCopies of
        // them.
        for (int i = 0; i < m_state.options().chainCopies; ++i)
            SSL_CTX_add1_chain_cert(secure->ssl_context(), m_certificate->certificate());
        http = std::move(secure);
    } else {
        http = std::make_unique<httplib::Server>();
    }
    // One request per connection: stop() then never waits for an idle keep-alive.
    http->set_keep_alive_max_count(1);
    // The wait for a connection's one request, and for each read and write,
    // is generous: a client starved of the processor on a loaded machine is
    // slow, not gone, and a connection closed under it fails its request.
    http->set_keep_alive_timeout(kPeerWaitS);
    http->set_read_timeout(kPeerWaitS, 0);
    http->set_write_timeout(kPeerWaitS, 0);
    // At most 16 requests are answered at once; a held or silent request keeps its worker until it
    // is released or the server stops.
    http->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Any exception a handler throws is answered as a JSON 500.
    http->set_exception_handler([](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
        response.status = 500;
        response.set_content("{\"error_msg\":\"Internal server error.\"}", "application/json");
    });
    const auto plain = [this](const httplib::Request &request, httplib::Response &response) {
        serve(request, response, nullptr);
    };
    const auto withBody = [this](const httplib::Request &request, httplib::Response &response,
                                 const httplib::ContentReader &reader) {
        serve(request, response, &reader);
    };
    // Every path of each method goes to serve, where the router, not the library, picks the
    // handler. POST and PUT get a content reader so that multipart bodies arrive part by part.
    http->Get(".*", plain);
    http->Delete(".*", plain);
    http->Post(".*", withBody);
    http->Put(".*", withBody);
    return http;
}

// A certificate per handshake; a resumed session would show none.
bool FakeServer::setUpTls(SSL_CTX &context)
{
    // With tickets and the session cache off, every connection makes a full handshake, and each
    // handshake runs certificateForHandshake.
    SSL_CTX_set_options(&context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(&context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(&context, 0);
    SSL_CTX_set_cert_cb(&context, &FakeServer::certificateForHandshake, this);
    // A base certificate and key are still put on the context; the callback replaces them on each
    // connection.
    return SSL_CTX_use_certificate(&context, m_certificate->certificate()) == 1
           && SSL_CTX_use_PrivateKey(&context, m_certificate->key()) == 1;
}

int FakeServer::certificateForHandshake(SSL *ssl, void *)
{
    // The connection holds its own references to both.
    const SelfSignedCertificate fresh;
    // Returning 0 fails the handshake when a fresh certificate could not be made.
    return fresh.isValid() && SSL_use_certificate(ssl, fresh.certificate()) == 1
           && SSL_use_PrivateKey(ssl, fresh.key()) == 1;
}

void FakeServer::serve(const httplib::Request &request, httplib::Response &response,
                       const httplib::ContentReader *reader)
{
    // Ranges are answered by the download endpoint; the library must not cut
    // the answer a second time. The request object itself is not const.
    const_cast<httplib::Request &>(request).ranges.clear();

    // Given m_answering, the count waitForAnswers waits to fall to zero.
    AnsweringCount answering(m_stopMutex, m_stopWake, m_answering);
    RecordedRequest recorded = record(request, reader);
    QStringList captures;
    const ApiRouter::Route *route = m_router.find(recorded.method, recorded.path, &captures);
    // The verdict is taken before logging, so the log entry carries the token and any signature
    // error.
    const SignatureVerdict verdict = verify(recorded, route);
    recorded.token = verdict.token;
    recorded.signatureError = verdict.error;
    // Counted before the test can see the request: a release it sends on
    // seeing it lets it go, however late the request reaches its hold.
    const quint64 releases = releasesSoFar();
    // Bodies are emptied only in the logged copy unless keepRequestBodies is set; the handler
    // still gets the full request.
    const qint64 sequence = m_state.log.append(m_state.options().keepRequestBodies ? recorded
                                                                                : withoutBodies(recorded));
    if (!verdict.error.isEmpty())
        m_state.log.addSignatureError(verdict.error);

    // A rule is matched by method, path, whether a Range header was sent, and the query.
    const std::optional<FaultRule> fault =
        m_faults.take(recorded.method, recorded.path, recorded.hasHeader("Range"), recorded.query);
    // afterWork decides whether the hold and the delay come before or after the handler runs;
    // before it, the request's effects are not yet visible to the test during the wait.
    const bool waitFirst = fault && !fault->afterWork;
    if (waitFirst && fault->held)
        waitForRelease(releases);
    if (fault && fault->silent) {
        // The connection stays open and quiet; what the client sent is never stored.
        answering.done();
        // Ends only when the server stops; the 503 is set after that.
        waitUnlessStopping(std::numeric_limits<int>::max());
        response.status = 503;
        return;
    }
    if (waitFirst && fault->delayMs > 0)
        waitUnlessStopping(fault->delayMs);
    // The handler then sees no range and answers with the whole body.
    if (fault && fault->ignoreRange)
        removeRangeHeaders(recorded);
    const ApiAnswer reply = answer(recorded, route, captures, fault);
    if (fault && fault->afterWork && fault->held)
        waitForRelease(releases);
    if (fault && fault->afterWork && fault->delayMs > 0)
        waitUnlessStopping(fault->delayMs);
    // The status is logged after the response is filled; a shaped body reports its end later
    // through setShapedBodyEnd.
    fill(response, reply, fault ? &*fault : nullptr, sequence);
    m_state.log.setStatus(sequence, reply.status);
}

RecordedRequest FakeServer::record(const httplib::Request &request,
                                   const httplib::ContentReader *reader) const
{
    RecordedRequest recorded;
    recorded.tls = m_https;
    recorded.method = QString::fromStdString(request.method);
    recorded.path = foldSlashes(QString::fromStdString(request.path));
    recorded.target = QString::fromStdString(request.target);
    const int question = recorded.target.indexOf('?');
    // Query pairs are decoded from the text after the first '?' of the raw target.
    if (question >= 0)
        recorded.query = RecordedRequest::decodePairs(recorded.target.mid(question + 1).toUtf8());
    for (const auto &header : request.headers) {
        if (!isLibraryHeader(header.first))
            recorded.headers.append({QByteArray::fromStdString(header.first),
                                     QByteArray::fromStdString(header.second)});
    }
    // GET and DELETE have no reader, so their body is whatever the library already read.
    if (!reader) {
        recorded.body = QByteArray::fromStdString(request.body);
    } else if (request.is_multipart_form_data()) {
        (*reader)(
            [&](const httplib::MultipartFormData &part) {
                // Each part header starts a new entry, and the content callback appends to the
                // last one, so bytes land in the part they belong to.
                recorded.parts.append({QString::fromStdString(part.name),
                                       QString::fromStdString(part.filename),
                                       QString::fromStdString(part.content_type), QByteArray()});
                return true;
            },
            [&](const char *data, size_t length) {
                recorded.parts.last().content.append(data, static_cast<int>(length));
                return true;
            });
    } else {
        (*reader)([&](const char *data, size_t length) {
            recorded.body.append(data, static_cast<int>(length));
            return true;
        });
    }
    // Form fields come from the body only when it is URL-encoded.
    if (recorded.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
        recorded.form = RecordedRequest::decodePairs(recorded.body);
    return recorded;
}

SignatureVerdict FakeServer::verify(const RecordedRequest &request, const ApiRouter::Route *route)
{
    const FakeServerOptions options = m_state.options();
    SignatureVerdict verdict = SignatureChecker(options.aesKey)
                                   .check(request, request.path.startsWith("/api2/"));
    const bool openRoute = route && route->access == ApiRouter::Access::Open;
    // On open routes a signed request must carry the shared authSecret or a token that an account
    // holds; otherwise it gets a signature error and its token is dropped. Unsigned requests skip
    // this check.
    if (verdict.error.isEmpty() && verdict.isSigned && openRoute && verdict.token != options.authSecret
        && !m_state.accounts.isValidToken(verdict.token)) {
        verdict.error = QStringLiteral("%1 %2: the token is neither the default secret nor an account token")
                            .arg(request.method, request.path);
        verdict.token.clear();
    }
    return verdict;
}

ApiAnswer FakeServer::answer(const RecordedRequest &request, const ApiRouter::Route *route,
                             const QStringList &captures, const std::optional<FaultRule> &fault)
{
    // The checks run in order: signature error, redirect, canned status, canned content, unknown
    // route, account token, then the handler.
    if (!request.signatureError.isEmpty())
        return ApiAnswer::error(400, "Invalid signature.");
    if (fault && !fault->redirectTo.isEmpty()) {
        ApiAnswer redirect = ApiAnswer::text(fault->redirectStatus, QByteArray());
        const QString location = fault->keepTarget ? fault->redirectTo + request.target : fault->redirectTo;
        redirect.addHeader("Location", location.toUtf8());
        return redirect;
    }
    if (fault && fault->status > 0) {
        ApiAnswer canned = ApiAnswer::text(fault->status, fault->body);
        canned.contentType = fault->contentType;
        canned.headers = fault->headers;
        return canned;
    }
    // The rule's bytes are served with Range and If-Range honoured, before any route or token
    // check.
    if (fault && fault->content)
        return ApiAnswer::ranged(*fault->content, request.header("Range"), request.header("If-Range"));
    if (!route)
        return ApiAnswer::error(404, "Not found.");
    if (route->access == ApiRouter::Access::Account && !m_state.accounts.isValidToken(request.token))
        return ApiAnswer::json(QJsonObject{{"detail", "Invalid token"}}, 401);
    ApiAnswer served = route->handler(request, captures);
    // Each swap must find its text in the handler's body or the whole answer becomes a 500; every
    // occurrence is replaced, in the rule's order.
    for (const auto &swap : fault ? fault->swaps : QList<QPair<QByteArray, QByteArray>>()) {
        if (!served.body.contains(swap.first))
            return ApiAnswer::error(500, "The answer has no " + QString::fromUtf8(swap.first) + " to swap.");
        served.body.replace(swap.first, swap.second);
    }
    return served;
}

RecordedRequest FakeServer::withoutBodies(RecordedRequest request)
{
    request.body.clear();
    for (RecordedPart &part : request.parts)
        part.content.clear();
    return request;
}

void FakeServer::expireLinks()
{
    m_state.links.expireAll();
}

void FakeServer::fill(httplib::Response &response, const ApiAnswer &answer, const FaultRule *fault,
                      qint64 sequence)
{
    response.status = answer.status;
    for (const auto &header : answer.headers)
        response.set_header(header.first.toStdString(), header.second.toStdString());
    const std::string type = answer.contentType.toStdString();
    // Only these rule settings change how the body is sent.
    const bool shaped = fault
                        && (fault->cutAfter >= 0 || fault->stallAfter >= 0 || fault->holdAfter >= 0
                            || fault->trickleBytes > 0 || fault->chunked);
    // An empty body has nothing to shape, so it goes out plainly.
    if (!shaped || answer.body.isEmpty()) {
        response.set_content(answer.body.toStdString(), type);
        return;
    }
    // Shared so that the copies captured by the providers outlive this call.
    auto body = std::make_shared<std::string>(answer.body.toStdString());
    const qint64 size = qint64(body->size());
    const qint64 cut = fault->cutAfter;
    const qint64 stall = fault->stallAfter;
    const qint64 holdAt = fault->holdAfter;
    // Without trickling, one piece covers the whole body; qMax keeps the piece at least one byte
    // long.
    const qint64 piece = fault->trickleBytes > 0 ? fault->trickleBytes : qMax<qint64>(size, 1);
    const int pause = fault->trickleDelayMs;
    const qint64 burst = fault->trickleFrom;
    // Set once the last byte went out; read when the answer is done with.
    auto whole = std::make_shared<std::atomic_bool>(false);
    // Sends the piece at offset; false drops the connection.
    const auto send = [this, body, size, cut, stall, holdAt, piece, pause, burst, whole](qint64 offset,
                                                                                          httplib::DataSink &sink) {
        // Once the stall offset is reached, nothing more is sent and the connection stays open
        // until the server stops.
        if (stall >= 0 && offset >= stall) {
            // Silent, the connection open, until the server stops.
            waitUnlessStopping(600000);
            return false;
        }
        if (cut >= 0 && offset >= cut)
            return false;
        // The bytes before trickleFrom go out in one write. With size 100, burst 10 and piece 20,
        // the writes end at 10, 30, 50, 70, 90 and 100.
        qint64 end = qMin(size, offset < burst ? burst : offset + piece);
        if (cut >= 0)
            end = qMin(end, cut);
        if (stall >= 0)
            end = qMin(end, stall);
        // True when holdAt lies in (offset, end]: the piece is cut to end exactly at holdAt, and
        // the writer then waits for a release. A negative holdAt never matches.
        const bool holdsAfter = offset < holdAt && end >= holdAt;
        if (holdsAfter)
            end = holdAt;
        // Counted before the client can see these bytes, and act on them.
        const quint64 releases = holdsAfter ? releasesSoFar() : 0;
        if (pause > 0 && offset >= burst)
            waitUnlessStopping(pause);
        if (!sink.write(body->data() + offset, size_t(end - offset)))
            return false; // the client hung up
        // whole becomes true only when the final byte was written, so cut or stalled bodies stay
        // false.
        if (end == size)
            *whole = true;
        if (holdsAfter)
            waitForRelease(releases);
        return true;
    };
    // Logs 1 when the last byte was written and -1 when the answer ended early.
    const auto ended = [this, sequence, whole](bool) { m_state.log.setShapedBodyEnd(sequence, *whole ? 1 : -1); };
    if (fault->chunked) {
        response.set_chunked_content_provider(
            type,
            [send, size](size_t offset, httplib::DataSink &sink) {
                // A chunked body has no announced length, so the end is signalled with done once
                // every byte is out.
                if (qint64(offset) >= size) {
                    sink.done();
                    return true;
                }
                return send(qint64(offset), sink);
            },
            ended);
    } else {
        // With a fixed length, size is announced up front, so a cut body arrives shorter than
        // announced.
        response.set_content_provider(
            size_t(size), type,
            [send](size_t offset, size_t, httplib::DataSink &sink) { return send(qint64(offset), sink); }, ended);
    }
}

bool FakeServer::waitForAnswers(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    // True once no request is being answered, false at the timeout.
    return m_stopWake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_answering == 0; });
}

void FakeServer::waitUnlessStopping(int ms)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    // Returns early when stop is called; start clears m_stopping again.
    m_stopWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

quint64 FakeServer::releasesSoFar()
{
    std::lock_guard<std::mutex> lock(m_stopMutex);
    return m_releases;
}

void FakeServer::waitForRelease(quint64 releasesSeen)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    // Ends when the release count moves past the one the caller read, or when the server stops.
    m_stopWake.wait(lock, [this, releasesSeen] { return m_stopping || m_releases != releasesSeen; });
}
