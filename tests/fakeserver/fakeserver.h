#pragma once
// A file-sharing server for tests: real HTTP or HTTPS on 127.0.0.1, served from
// worker threads while the test's event loop keeps running. It checks the
// signature of every signed request, records every request, serves its endpoints
// from an in-memory model of libraries, and misbehaves on request.
//
//   FakeServerOptions options;
//   options.aesKey = ...; options.authSecret = ...;
//   FakeServer server(options);
//   server.model().addLibrary(FakeLibrary("lib-1", "Docs"));
//   const quint16 port = server.start();
//   ... talk to server.url() ...
//   QVERIFY(server.signatureErrors().isEmpty());

#include "accountendpoints.h"
#include "apirouter.h"
#include "authendpoints.h"
#include "faultplan.h"
#include "fileopendpoints.h"
#include "libraryendpoints.h"
#include "selfsignedcertificate.h"
#include "serverstate.h"
#include "shareendpoints.h"
#include "signaturechecker.h"
#include "transferendpoints.h"

#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
class ContentReader;
class DataSink;
struct Request;
struct Response;
}

class FakeServer
{
public:
    explicit FakeServer(const FakeServerOptions &options = FakeServerOptions());
    ~FakeServer();
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;

    // Listens on 127.0.0.1 (port 0: a free one) and returns the port; 0 on failure.
    quint16 start(quint16 port = 0);
    void stop(); // closes the port and joins every worker thread
    bool isRunning() const;
    quint16 port() const;
    QUrl url() const; // "http(s)://127.0.0.1:<port>"

    // HTTPS only: the certificate in PEM, and a new key and certificate on the same port.
    QByteArray certificatePem() const;
    bool renewCertificate();

    FakeServerOptions options() const;
    void setOptions(const FakeServerOptions &options); // the port and scheme stay

    FakeModel &model();
    void addToken(const QString &token); // accepted like a token the login handed out
    void revokeToken(const QString &token);
    void lockLibrary(const QString &libraryId); // forget every password given for it
    // Serves content (ranges honoured) at a public address ending in name; returns the address.
    QUrl publishFile(const QString &name, const QByteArray &content);

    void addFault(const FaultRule &rule);
    void clearFaults();
    // Lets every request that a held fault keeps go on; later ones wait again.
    void releaseHeld();
    // Every transfer address handed out so far stops working, as expired ones do.
    void expireLinks();

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QString &path) const;
    void clearRequests();
    // Every badly signed request, and every password field that was badly wrapped.
    QStringList signatureErrors() const;
    void clearSignatureErrors();

private:
    std::unique_ptr<httplib::Server> makeHttpServer();
    bool setUpTls(SSL_CTX &context);
    static int certificateForHandshake(SSL *ssl, void *server);
    void serve(const httplib::Request &request, httplib::Response &response,
               const httplib::ContentReader *reader);
    RecordedRequest record(const httplib::Request &request, const httplib::ContentReader *reader) const;
    SignatureVerdict verify(const RecordedRequest &request, const ApiRouter::Route *route);
    ApiAnswer answer(const RecordedRequest &request, const ApiRouter::Route *route,
                     const QStringList &captures, const std::optional<FaultRule> &fault);
    void fill(httplib::Response &response, const ApiAnswer &answer, const FaultRule *fault, qint64 sequence);
    static RecordedRequest withoutBodies(RecordedRequest request);
    void waitUnlessStopping(int ms);
    quint64 releases();
    // Until releaseHeld is called after releases() gave seen (or the server stops).
    void waitForRelease(quint64 seen);

    ServerState m_state;
    FaultPlan m_faults;
    ApiRouter m_router;
    AuthEndpoints m_auth;
    LibraryEndpoints m_libraries;
    FileOpEndpoints m_fileOps;
    TransferEndpoints m_transfers;
    ShareEndpoints m_shares;
    AccountEndpoints m_account;

    bool m_https = false;
    bool m_certificatePerHandshake = false;
    std::unique_ptr<SelfSignedCertificate> m_certificate;
    std::unique_ptr<httplib::Server> m_http;
    std::thread m_thread;
    std::atomic<bool> m_listenEnded{false};
    quint16 m_port = 0;

    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stopping = false;
    quint64 m_releases = 0; // guarded by m_stopMutex
};
