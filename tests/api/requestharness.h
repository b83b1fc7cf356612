#pragma once
// Runs request classes against the fake server over real HTTP: one server per
// test executable, the client's shared secrets in a private settings file, and
// one call that sends a request and waits for its outcome.

#include "api/api-request.h"
#include "api/requests/request-helpers.h"
#include "common/apitestsupport.h"
#include "common/waits.h"
#include "fakeserver.h"
#include "mgr/account.h"

#include <QEventLoop>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

namespace requestharness {

const QString Token = "9a8b7c6d5e4f30211203f4e5d6c7b8a9f0e1d2c3";
const QString LibraryId = "6b0f2a1c-9d3e-4f5a-8b7c-2e1d0f9a8b7c";

// What one sending of a request ended with.
struct Outcome {
    bool succeeded = false;
    QList<QVariant> values; // the success signal's arguments
    bool failed = false;
    ApiError error;
};

using RequestMaker = std::function<CorvaneApiRequest *(const Account &)>;

// One request class under test: how to build it, where the server sees it (the path
// without the query), which signal carries its result and how that result reads.
struct RequestCase {
    QString path;
    RequestMaker make;
    std::function<QString(const QList<QVariant> &values)> describe;
    const char *signal = "success";
};
using RequestCases = std::map<QString, RequestCase>;

// Describers of a result: the success signal's first argument as text, or "done" for a
// signal without arguments.
inline QString firstValue(const QList<QVariant> &values)
{
    return values.at(0).toString();
}
inline QString done(const QList<QVariant> &)
{
    return QStringLiteral("done");
}

class Harness
{
public:
    // Call from initTestCase: before the first request reads the secrets.
    void start(const FakeServerOptions &extra = FakeServerOptions())
    {
        apitest::useServerSecrets();
        FakeServerOptions options = extra;
        options.aesKey = apitest::aesKey;
        options.authSecret = apitest::authSecret;
        server = std::make_unique<FakeServer>(options);
        QVERIFY(server->start() != 0);
        server->addToken(Token);
    }

    Account account() const { return Account(server->url(), Token, 7, "alice", "Alice", "rw", 0); }

    // Call from init: no faults and no recorded requests left from the test before.
    void reset()
    {
        server->clearFaults();
        server->clearRequests();
    }

    // Sends the request and waits for signal or failed.
    static Outcome run(CorvaneApiRequest &request, const char *signal = "success")
    {
        const QMetaObject *meta = request.metaObject();
        QByteArray signature;
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == signal)
                signature = "2" + method.methodSignature();
        }
        Q_ASSERT(!signature.isEmpty());
        QSignalSpy succeeded(&request, signature.constData());
        QSignalSpy failed(&request, SIGNAL(failed(ApiError)));
        QEventLoop loop;
        QObject::connect(&request, signature.constData(), &loop, SLOT(quit()));
        QObject::connect(&request, &CorvaneApiRequest::failed, &loop, &QEventLoop::quit);
        QTimer::singleShot(waits::kSucceedsMs, &loop, &QEventLoop::quit);
        request.send();
        if (succeeded.isEmpty() && failed.isEmpty())
            loop.exec();

        Outcome outcome;
        outcome.succeeded = succeeded.count() == 1;
        outcome.failed = failed.count() == 1;
        if (!succeeded.isEmpty())
            outcome.values = succeeded.first();
        if (!failed.isEmpty())
            outcome.error = failed.first().first().value<ApiError>();
        return outcome;
    }

    // Makes the request for the account, sends it and waits for its outcome.
    Outcome run(const RequestCase &request)
    {
        const std::unique_ptr<CorvaneApiRequest> made(request.make(account()));
        return run(*made, request.signal);
    }

    // The one request the server saw since the last clear.
    RecordedRequest onlyRequest() const
    {
        const QList<RecordedRequest> seen = server->requests();
        if (seen.size() != 1)
            QTest::qFail(
                qPrintable(QString("expected one request, the server saw %1").arg(seen.size())),
                __FILE__, __LINE__);
        return seen.isEmpty() ? RecordedRequest() : seen.last();
    }

    // Sends one request and returns it as the server received it; a canned answer
    // keeps it from changing what the server holds.
    RecordedRequest sent(const RequestCase &request)
    {
        answer(request.path, 200, "{}");
        run(request);
        return onlyRequest();
    }

    // What the request makes of a canned reply: its result as described, or "failed <status>".
    QString outcomeOf(const RequestCase &request, int status, const QByteArray &body,
                      const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        answer(request.path, status, body, headers);
        const Outcome outcome = run(request);
        if (outcome.failed)
            return QStringLiteral("failed %1").arg(outcome.error.httpCode);
        return outcome.succeeded ? request.describe(outcome.values) : QStringLiteral("no outcome");
    }
    // What the request makes of the fake server's own answer.
    QString served(const RequestCase &request) { return outcomeOf(request, 0, QByteArray()); }

    // A table from request cases to the method, target and body the server receives.
    static void wireColumns()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");
    }
    void checkWire(const RequestCases &cases)
    {
        QFETCH(QString, request);
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        const RecordedRequest seen = sent(cases.at(request));
        QCOMPARE(seen.method, method);
        QCOMPARE(seen.target, target);
        QCOMPARE(seen.body, body);
        QVERIFY(server->signatureErrors().isEmpty());
    }

    // A table from replies (status 0: the fake server's own) to what the request makes of them.
    static void replyColumns()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
    }
    void checkReply(const RequestCases &cases)
    {
        QFETCH(QString, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QCOMPARE(outcomeOf(cases.at(request), status, body), expected);
    }

    // Answers every request to path with a canned status and body.
    void answer(const QString &path, int status, const QByteArray &body,
                const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        reset();
        FaultRule rule = FaultRule::answer(path, status, body);
        rule.headers = headers;
        server->addFault(rule);
    }

    std::unique_ptr<FakeServer> server;
};

// The records of a list argument, one line each.
template <typename Record, typename Describe>
QString recordsText(const QVariant &list, Describe describe)
{
    QStringList texts;
    for (const Record &record : list.value<std::vector<Record>>())
        texts << describe(record);
    return texts.join('\n');
}

inline JsonPtr parsedJson(const QByteArray &text)
{
    return JsonPtr(json_loadb(text.constData(), size_t(text.size()), 0, nullptr));
}

// A record's fields as "name=value" texts in one line, to compare whole records at once.
using Fields = QList<QPair<QString, QVariant>>;
inline QString fieldsText(const Fields &fields)
{
    QStringList texts;
    for (const auto &field : fields)
        texts << field.first + "=" + field.second.toString();
    return texts.join(", ");
}

// A table from JSON objects to the fields a record reader makes of them: so that a
// field read from the wrong key, or a member of the wrong type taken, shows.
using RecordReader = std::function<QString(const json_t *object)>;
using RecordReaders = std::map<QString, RecordReader>;
inline void recordColumns()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
}
inline void checkRecord(const RecordReaders &readers)
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const JsonPtr object = parsedJson(json);
    QVERIFY2(object, json.constData());
    QCOMPARE(readers.at(record)(object.get()), expected);
}

// Every log line written while it lives, as one text.
class LogCapture
{
public:
    QString text() const { return apitest::LogCapture::lines().join('\n'); }

private:
    apitest::LogCapture capture;
};

} // namespace requestharness
