// A bridge job's deadline and its own backstop: the deadline counts from
// when the request's frame arrived, however long it waited unread, and a job
// whose work never answers answers the command's failure all the same.

#include "common/testmain.h"
#include "common/wirebytes.h"
#include "common/waits.h"
#include "mgr/bridgeconnection.h"
#include "mgr/bridgejob.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <memory>

namespace {

// A peer and the connection that serves it, its frame read.
struct Served
{
    ~Served()
    {
        if (connection)
            delete connection->socket(); // the connection and its job with it
    }

    QTcpSocket peer;
    BridgeConnection::Budget budget;
    BridgeConnection *connection = nullptr;
};

} // namespace

class TestBridgeJob : public QObject
{
    Q_OBJECT
    QTcpServer m_server;

    // Connects a peer that sends frame, then waits unreadMs before the
    // connection reads it, as a peer waiting for its place does.
    void serve(Served &served, const QByteArray &frame, int unreadMs)
    {
        served.budget.limit = 1 << 20;
        served.peer.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        QVERIFY(served.peer.waitForConnected(waits::kSucceedsMs));
        QVERIFY(m_server.waitForNewConnection(waits::kSucceedsMs));
        QTcpSocket *socket = m_server.nextPendingConnection();
        served.connection = new BridgeConnection(socket, {1000, 10, 30000}, &served.budget);
        served.peer.write(frame);
        QVERIFY(served.peer.waitForBytesWritten(waits::kSucceedsMs));
        QThread::msleep(ulong(unreadMs));
        QByteArray body;
        QVERIFY(QTest::qWaitFor([&] { return served.connection->readFrame(&body) == BridgeConnection::Complete; },
                                 waits::kSucceedsMs));
    }

private slots:
    void initTestCase() { QVERIFY(m_server.listen(QHostAddress::LocalHost)); }

    void deadlineRunsFromTheFramesArrival()
    {
        Served served;
        const int unreadMs = 400;
        serve(served, wire::request("printLog|waited"), unreadMs);
        auto *job = new BridgeJob(served.connection, 1000);
        // The system's clock for the arrival counts in steps of a few ms.
        QVERIFY2(job->deadline().remainingTime() <= 1000 - unreadMs + 20,
                 qPrintable(QString::number(job->deadline().remainingTime())));
        job->answer(QByteArray("s_ok"));
        TRY_COMPARE(served.peer.bytesAvailable(), qint64(wire::okReply().size()));
    }

    void workThatNeverAnswersGetsTheFailure()
    {
        Served served;
        serve(served, wire::request("removeFile|/x"), 0);
        auto *job = new BridgeJob(served.connection, 100);
        job->setFallback("s_fail");
        TRY_COMPARE(served.peer.bytesAvailable(), qint64(wire::failReply().size()));
        QCOMPARE(served.peer.readAll(), wire::failReply());
        QVERIFY(!served.connection->isServing());
    }
};

TOVRIN_TEST_MAIN(TestBridgeJob)
#include "tst_bridgejob.moc"
