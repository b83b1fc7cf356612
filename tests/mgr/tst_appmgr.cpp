#include "common/rawpeer.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "common/wirebytes.h"
#include "common/waits.h"
#include "mgr/appmgr.h"
#include "mgr/bridgeconnection.h"

#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace wire;

namespace {

struct PeerStep
{
    QByteArray send;
    int expect = 0; // reply bytes to wait for after sending
    int pauseMs = 0; // before the next step
    bool hangUp = false;
    QString afterLogged = QString(); // sends only once the bridge has logged a line containing it
};

} // namespace

Q_DECLARE_METATYPE(QList<PeerStep>)

namespace {

QMutex messagesMutex;
QStringList messages;
// Runs once when the bridge logs this text, inside the request's handler.
QString holdText;
std::function<void()> whileHeld;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    {
        QMutexLocker lock(&messagesMutex);
        messages << message;
    }
    if (!holdText.isEmpty() && message == holdText) {
        holdText.clear();
        whileHeld();
    }
}

QStringList loggedMessages()
{
    QMutexLocker lock(&messagesMutex);
    return messages;
}

// A bridge peer on its own thread, speaking raw bytes with blocking calls,
// while the test's thread serves the bridge.
class Peer
{
public:
    Peer(quint16 port, QList<PeerStep> steps)
        : m_thread([this, port, steps] { run(port, steps); })
    {
    }
    ~Peer() { finish(); }

    // Serves events until the peer is done; then what it received, and
    // whether the server had closed the connection.
    QByteArray finish()
    {
        if (m_thread.joinable()) {
            (void)QTest::qWaitFor([this] { return m_done.load(); }, waits::kSucceedsMs);
            m_thread.join();
        }
        return m_received;
    }
    bool closedByServer()
    {
        finish();
        return m_closed;
    }
    // Steps taken before the peer saw that the server had closed.
    int stepsWhileOpen()
    {
        finish();
        return m_stepsWhileOpen;
    }
    // Steps begun so far: what the ones before sent has been written.
    int stepsBegun() const { return m_stepsWhileOpen; }

private:
    void run(quint16 port, const QList<PeerStep> &steps)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(waits::kSucceedsMs))
            talk(socket, steps);
        m_done = true;
    }

    void talk(QTcpSocket &socket, const QList<PeerStep> &steps)
    {
        bool expectsReply = false;
        for (const PeerStep &step : steps) {
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
            ++m_stepsWhileOpen;
            expectsReply = expectsReply || step.expect > 0;
            for (int i = 0; i < waits::kSucceedsMs / 10 && !step.afterLogged.isEmpty(); ++i) {
                if (!loggedMessages().filter(step.afterLogged).isEmpty())
                    break;
                QThread::msleep(10);
            }
            if (!step.send.isEmpty()) {
                socket.write(step.send);
                socket.waitForBytesWritten(waits::kSucceedsMs);
            }
            const int target = m_received.size() + step.expect;
            while (m_received.size() < target && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(waits::kSucceedsMs)))
                m_received += socket.read(target - m_received.size());
            if (step.hangUp) {
                socket.abort();
                return;
            }
            QThread::msleep(ulong(step.pauseMs));
        }
        // Anything more, or the server's close, would show now; a peer
        // that got no reply, or ends by waiting for the bridge to log its
        // close, waits for the close it expects.
        const bool awaitsClose = !expectsReply
                                 || (!steps.isEmpty() && steps.last().send.isEmpty()
                                     && !steps.last().afterLogged.isEmpty());
        socket.waitForReadyRead(awaitsClose ? waits::kSucceedsMs : 50);
        m_received += socket.readAll();
        m_closed = socket.state() != QAbstractSocket::ConnectedState;
    }

    QByteArray m_received;
    bool m_closed = false;
    std::atomic<int> m_stepsWhileOpen{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

QTcpServer *bridgeServer()
{
    return AppMgr::instance()->findChild<QTcpServer *>();
}

// Connections that hold a place of the bridge.
int openConnections()
{
    return bridgeServer()->findChildren<BridgeConnection *>().size();
}

// Bounds and timings for one test, put back when it ends.
class ScopedBridgeSettings
{
public:
    ScopedBridgeSettings() : m_timings(AppMgr::timings()), m_bounds(AppMgr::bounds()) {}
    ~ScopedBridgeSettings()
    {
        AppMgr::setTimings(m_timings);
        AppMgr::setBounds(m_bounds);
    }

private:
    AppMgr::Timings m_timings;
    AppMgr::Bounds m_bounds;
};

int openSockets()
{
    return bridgeServer()->findChildren<QTcpSocket *>().size();
}

QByteArray typeListReply()
{
    return frame(i32(4) + str("My Repositories") + i32(0) + str("Private Share") + i32(1)
                 + str("Group Repositories") + i32(2) + str("Department Repositories") + i32(3));
}

} // namespace

class TestAppMgr : public QObject
{
    Q_OBJECT
    quint16 m_port = 0;

    QByteArray exchange(const QByteArray &request, int expect, bool *closed = nullptr)
    {
        Peer peer(m_port, {{request, expect}});
        const QByteArray received = peer.finish();
        if (closed)
            *closed = peer.closedByServer();
        return received;
    }

private slots:
    void initTestCase()
    {
        // A frame's time runs out only in the tests of it.
        AppMgr::Timings timings;
        timings.frameWaitMs = 100;
        timings.frameWaits = waits::kSucceedsMs / timings.frameWaitMs;
        AppMgr::setTimings(timings);
        QVERIFY(AppMgr::instance()->socketRunning(0));
        m_port = AppMgr::instance()->serverPort();
        QVERIFY(m_port != 0);
        QCOMPARE(bridgeServer()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
        qInstallMessageHandler(recordMessage);
    }

    void init()
    {
        QMutexLocker lock(&messagesMutex);
        messages.clear();
    }

    // Every connection is released, whichever side closed it.
    void cleanup() { TRY_COMPARE(openSockets(), 0); }

    void secondStartKeepsTheServer()
    {
        QVERIFY(AppMgr::instance()->socketRunning(0));
        QCOMPARE(AppMgr::instance()->serverPort(), m_port);
        QCOMPARE(AppMgr::instance()->findChildren<QTcpServer *>().size(), 1);
    }

    void commands_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply"); // empty: closed without a reply
        const QByteArray closed;
        const QByteArray minusOne = frame(i32(-1));

        QTest::newRow("printLog") << request("printLog|hello") << okReply();
        QTest::newRow("printLog without text") << request("printLog") << okReply();
        QTest::newRow("getAllType, exact bytes")
            << QByteArray::fromHex("1C000000 00000014 0067 0065 0074 0041 006C 006C 0054 0079 0070 0065 FFFFFFFF")
            << typeListReply();
        QTest::newRow("getAllType ignores arguments") << request("getAllType|7|x", "junk") << typeListReply();
        // Logged out: the drive's folders, no libraries, empty listings, and
        // file commands that fail, as no drive path maps to a library.
        QTest::newRow("getPathInfo") << request("getPathInfo|::{a}/::{b}") << frame(i32(1) + i32(0) + i32(0) + i32(1));
        QTest::newRow("getAllRepo") << request("getAllRepo|-1") << frame(i32(0));
        QTest::newRow("getAllRepo, not a number") << request("getAllRepo|x") << frame(i32(0));
        QTest::newRow("getAllRepoFiles") << request("getAllRepoFiles|lib|") << frame(i32(0) + i32(0));
        QTest::newRow("getAllRepoFiles, path holding |") << request("getAllRepoFiles|lib|/a|x") << frame(i32(0) + i32(0));
        QTest::newRow("getAllRepoFiles, one field") << request("getAllRepoFiles|lib") << closed;
        QTest::newRow("moveFile") << request("moveFile|/a&/b|/c|1") << failReply();
        QTest::newRow("moveFile, two fields") << request("moveFile|/a|/c") << closed;
        QTest::newRow("creatFile") << request("creatFile|/n|16|0") << failReply();
        QTest::newRow("creatFile, two fields") << request("creatFile|/n|16") << closed;
        QTest::newRow("removeFile, path holding |") << request("removeFile|/a|/b") << failReply();
        QTest::newRow("removeFile without path") << request("removeFile") << failReply();
        QTest::newRow("renameFile") << request("renameFile|/a|b") << failReply();
        QTest::newRow("renameFile, one field") << request("renameFile|/a") << closed;
        QTest::newRow("renameFile, three fields") << request("renameFile|/a|b|c") << failReply();
        QTest::newRow("writeFile") << request("writeFile|3|0|/w", "abc") << minusOne;
        QTest::newRow("writeFile, empty block") << request("writeFile|0|0|/w", "") << minusOne;
        QTest::newRow("writeFile, two fields") << request("writeFile|3|0", "abc") << closed;
        QTest::newRow("readFile, 4-byte body") << request("readFile|4|0|/r") << minusOne;
        QTest::newRow("readFile, two fields") << request("readFile|4|0") << closed;
        QTest::newRow("open") << request("open|/f") << failReply();
        QTest::newRow("download") << request("download|/f") << failReply();
        QTest::newRow("upload") << request("upload|/f|x") << failReply();
        QTest::newRow("unknown word") << request("format|c:") << closed;
        QTest::newRow("word in other case") << request("getalltype") << closed;
        QTest::newRow("empty command line") << request("") << closed;
        QTest::newRow("null command line") << frame(null() + null()) << closed;
        QTest::newRow("empty body") << frame(QByteArray()) << closed;
        QTest::newRow("garbage body") << frame(QByteArray::fromHex("00000003 41 42 43 44 45")) << closed;
        QTest::newRow("frame over the cap") << QByteArray::fromHex("01000004") + request("getAllType") << closed;
        QTest::newRow("negative length: what arrived is the body")
            << QByteArray::fromHex("FFFFFFFF") + str("printLog|x") + null() << okReply();
    }

    void commands()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        bool closed = false;
        QCOMPARE(exchange(request, reply.size(), &closed).toHex(' '), reply.toHex(' '));
        QCOMPARE(closed, reply.isEmpty());
    }

    void logsPeerTextLiterally()
    {
        const QString text = "%s%s%n %x %1 |second";
        QCOMPARE(exchange(request("printLog|" + text), okReply().size()), okReply());
        QVERIFY(loggedMessages().contains(text));
        QVERIFY(loggedMessages().contains("*********************************printLog"));
    }

    void logsListingPathAsReceived()
    {
        exchange(request("getAllRepoFiles|lib|a/b"), 12);
        QVERIFY(loggedMessages().contains("&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&a/b"));
    }

    void servesSeveralRequestsOnOneConnection()
    {
        Peer peer(m_port, {{request("getAllType"), typeListReply().size()},
                           {request("removeFile|/x"), failReply().size()},
                           {request("printLog|again"), okReply().size()}});
        QCOMPARE(peer.finish(), typeListReply() + failReply() + okReply());
        QVERIFY(!peer.closedByServer());
    }

    // A reply goes out as it is written: under Nagle's rule the last piece
    // of a read's block waited for the peer's delayed acknowledgement, some
    // 40 ms for many a block.
    void repliesAreNotHeldBack()
    {
        QList<int> lowDelay;
        holdText = "not held back";
        whileHeld = [&] {
            for (QTcpSocket *socket : bridgeServer()->findChildren<QTcpSocket *>())
                lowDelay << socket->socketOption(QAbstractSocket::LowDelayOption).toInt();
        };
        QCOMPARE(exchange(request("printLog|not held back"), okReply().size()), okReply());
        QCOMPARE(lowDelay, QList<int>{1});
    }

    // Only a frame begun has a time limit: a peer idle between requests,
    // longer than a frame may take, is served again.
    void idlePeerIsServedAgain()
    {
        ScopedBridgeSettings restore;
        AppMgr::Timings timings = AppMgr::timings();
        timings.frameWaits = 5;
        AppMgr::setTimings(timings);
        const int frameMs = timings.frameWaitMs * timings.frameWaits;
        Peer peer(m_port, {{request("printLog|first"), okReply().size(), 2 * frameMs},
                           {request("printLog|second"), okReply().size()}});
        QCOMPARE(peer.finish(), okReply() + okReply());
        QVERIFY(!peer.closedByServer());
    }

    void completesFragmentedFrames_data()
    {
        const QByteArray frameBytes = request("printLog|fragmented");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("emptyWaits"); // the rest is sent after this many were logged
        QTest::newRow("length split") << frameBytes.left(2) << frameBytes.mid(2) << 30 << 0;
        QTest::newRow("body split") << frameBytes.left(9) << frameBytes.mid(9) << 30 << 0;
        QTest::newRow("body after an empty wait") << frameBytes.left(4) << frameBytes.mid(4) << 0 << 1;
    }

    void completesFragmentedFrames()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, rest);
        QFETCH(int, pauseMs);
        QFETCH(int, emptyWaits);
        const QString waitLine = emptyWaits > 0 ? QStringLiteral("frame stalled, waiting on until its time is over; state:") : QString();
        Peer peer(m_port, {{first, 0, pauseMs}, {rest, okReply().size(), 0, false, waitLine}});
        const QByteArray received = peer.finish();
        QCOMPARE(received, okReply());
        QVERIFY(!peer.closedByServer());
        QVERIFY(loggedMessages().contains("fragmented"));
        const int logged = loggedMessages().filter("frame stalled, waiting on until its time is over; state:").size();
        QVERIFY2(logged >= emptyWaits, qPrintable(QString::number(logged)));
    }

    void dropsPeersThatDoNotFinishTheirFrame_data()
    {
        QTest::addColumn<QList<PeerStep>>("steps");
        const QByteArray frameBytes = request("printLog|" + QString(100, 'x'));
        QTest::newRow("stalls") << QList<PeerStep>{{frameBytes.left(10), 0, 1000}};
        QList<PeerStep> trickle;
        for (int i = 0; i < 40; ++i)
            trickle.append({frameBytes.mid(i, 1), 0, 40});
        QTest::newRow("trickles") << trickle;
    }

    void dropsPeersThatDoNotFinishTheirFrame()
    {
        QFETCH(QList<PeerStep>, steps);
        // Half a second for a frame: the rows take longer.
        ScopedBridgeSettings restore;
        AppMgr::Timings timings = AppMgr::timings();
        timings.frameWaits = 5;
        AppMgr::setTimings(timings);
        Peer peer(m_port, steps);
        QCOMPARE(peer.finish(), QByteArray());
        QVERIFY(peer.closedByServer());
        // Closed once the frame's time was up, not when the peer gave up.
        QVERIFY2(peer.stepsWhileOpen() < steps.size() || steps.size() == 1,
                 qPrintable(QString::number(peer.stepsWhileOpen())));
    }

    // Peers holding half a frame hold up nobody: another peer is answered
    // while their frames are incomplete, and each is answered once its frame
    // is whole.
    void halfSentFramesDelayNobody()
    {
        const QString served = "*********************************getAllType";
        std::vector<std::unique_ptr<Peer>> halves;
        for (int i = 0; i < 3; ++i) {
            const QByteArray frameBytes = request("printLog|half " + QString::number(i));
            halves.push_back(std::make_unique<Peer>(
                m_port, QList<PeerStep>{{frameBytes.left(4), 0},
                                        {frameBytes.mid(4), okReply().size(), 0, false, served}}));
        }
        // The halves are in.
        for (auto &half : halves)
            TRY_VERIFY(half->stepsBegun() == 2);
        Peer other(m_port, {{request("getAllType"), typeListReply().size()}});
        QCOMPARE(other.finish(), typeListReply());
        for (auto &half : halves) {
            QCOMPARE(half->finish(), okReply());
            QVERIFY(!half->closedByServer());
        }
    }

    // A burst of peers, more than Qt's own backlog of 50, is taken in by the
    // system while the bridge is busy, not dropped to retry a second later.
    // No event is served meanwhile: nothing is accepted yet.
    void burstOfPeersIsQueued()
    {
        const int peers = 120;
        std::vector<int> sockets;
        for (int i = 0; i < peers; ++i)
            sockets.push_back(rawpeer::connectIdle(m_port));
        const int connected = int(std::count_if(sockets.cbegin(), sockets.cend(), [](int fd) { return fd >= 0; }));
        for (const int fd : sockets)
            ::close(fd);
        QCOMPARE(connected, peers);
    }

    // A connection with no request for the idle time is closed, whether it
    // never sent one or was served before.
    void idleConnectionsAreClosed()
    {
        ScopedBridgeSettings restore;
        AppMgr::Timings timings = AppMgr::timings();
        timings.idleMs = 100;
        AppMgr::setTimings(timings);
        const int silent = rawpeer::connectIdle(m_port);
        Peer served(m_port, {{request("printLog|once"), okReply().size()},
                             {QByteArray(), 0, 0, false, QStringLiteral("idle connection closed")}});
        QCOMPARE(served.finish(), okReply());
        TRY_VERIFY(rawpeer::closedFarEnd(silent));
        QVERIFY(served.closedByServer());
        ::close(silent);
    }

    // All places taken: the connection idle the longest makes room for a
    // new peer, which is served at once.
    void newPeerTakesTheLongestIdlePlace()
    {
        ScopedBridgeSettings restore;
        AppMgr::Bounds bounds = AppMgr::bounds();
        bounds.maxConnections = 3;
        AppMgr::setBounds(bounds);
        std::vector<int> idle;
        for (int i = 0; i < 3; ++i) {
            idle.push_back(rawpeer::connectIdle(m_port));
            TRY_COMPARE(openSockets(), i + 1); // taken in, in this order
        }
        QCOMPARE(exchange(request("getAllType"), typeListReply().size()), typeListReply());
        TRY_VERIFY(rawpeer::closedFarEnd(idle[0]));
        QVERIFY(!rawpeer::closedFarEnd(idle[1]));
        QVERIFY(!rawpeer::closedFarEnd(idle[2]));
        QVERIFY(openSockets() <= 3);
        for (const int fd : idle)
            ::close(fd);
    }

    // A burst of peers, more than there are places, that each send their
    // request at once: one whose request the bridge has not read yet is
    // not idle, and every one is answered, well within the idle time. A peer
    // that keeps its connection after the answer makes room once its answer
    // has gone out.
    void burstBeyondThePlacesIsServed_data()
    {
        QTest::addColumn<bool>("hangUp");
        QTest::newRow("peers hang up after the answer") << true;
        QTest::newRow("peers keep their connections") << false;
    }
    void burstBeyondThePlacesIsServed()
    {
        QFETCH(bool, hangUp);
        ScopedBridgeSettings restore;
        AppMgr::Bounds bounds = AppMgr::bounds();
        bounds.maxConnections = 3;
        AppMgr::setBounds(bounds);
        const int peers = 8;
        rawpeer::Burst burst(m_port, peers, request("printLog|burst"));
        QVERIFY(burst.sent());
        (void)QTest::qWaitFor([&] { return burst.readAnswers(okReply().size(), hangUp); }, waits::kSucceedsMs);
        QCOMPARE(burst.resets(), 0);
        QCOMPARE(burst.answered(okReply()), peers);
    }

    // All places taken by peers in the middle of a frame: a new peer waits
    // in the system's queue and is served once a place is free.
    void newPeerWaitsWhileNoPlaceIsIdle()
    {
        ScopedBridgeSettings restore;
        AppMgr::Bounds bounds = AppMgr::bounds();
        bounds.maxConnections = 2;
        AppMgr::setBounds(bounds);
        const QByteArray half = request("printLog|half").left(6);
        // The first peer ends its frame only once the test has looked: no
        // pace of the machine lets it end before.
        const QString goOn = QStringLiteral("the first peer may go on");
        Peer first(m_port, {{half, 0},
                            {request("printLog|half").mid(6), okReply().size(), 0, false, goOn},
                            {QByteArray(), 0}});
        // Gone once the waiting peer was served.
        Peer second(m_port, {{half, 0}, {QByteArray(), 0, 0, true, QStringLiteral("waited")}});
        TRY_COMPARE(openConnections(), 2);
        Peer waiting(m_port, {{request("printLog|waited"), okReply().size()}});
        QTest::qWait(100);
        QCOMPARE(openConnections(), 2);
        QVERIFY(!loggedMessages().contains("waited"));
        qDebug().noquote() << goOn;
        QVERIFY2(waiting.finish() == okReply(), qPrintable(loggedMessages().join("\n")));
        QCOMPARE(first.finish(), okReply());
        QVERIFY(loggedMessages().indexOf("half") < loggedMessages().indexOf("waited"));
    }

    // While its request is served, a connection takes in no more than its
    // bound of what its peer goes on sending; the rest waits with the system.
    void socketTakesInLittleWhileServed()
    {
        const qint64 bound = AppMgr::bounds().socketBuffer;
        qint64 mostHeld = 0;
        holdText = "flood";
        // Looked at until the connection holds all it may, or more.
        whileHeld = [&] {
            (void)QTest::qWaitFor([&] {
                for (QTcpSocket *socket : bridgeServer()->findChildren<QTcpSocket *>())
                    mostHeld = qMax(mostHeld, socket->bytesAvailable());
                return mostHeld >= bound;
            }, waits::kSucceedsMs);
        };
        Peer flooding(m_port, {{request("printLog|flood") + QByteArray(8 << 20, 'x'), okReply().size(), 0, true}});
        QCOMPARE(flooding.finish(), okReply());
        QVERIFY2(mostHeld > 0 && mostHeld <= bound, qPrintable(QString::number(mostHeld)));
    }

    // A peer that waits for its place takes in no more than its bound of
    // what it sends meanwhile either.
    void waitingPeerTakesInLittle()
    {
        ScopedBridgeSettings restore;
        AppMgr::Bounds bounds = AppMgr::bounds();
        bounds.maxConnections = 1;
        AppMgr::setBounds(bounds);
        const QByteArray frameBytes = request("printLog|holds the place");
        const QString goOn = QStringLiteral("the holding peer may go on");
        Peer holding(m_port, {{frameBytes.left(6), 0}, {frameBytes.mid(6), okReply().size(), 0, false, goOn}});
        TRY_COMPARE(openConnections(), 1);
        Peer flooding(m_port, {{request("printLog|flood") + QByteArray(8 << 20, 'x'), 0, 0, true}});
        qint64 mostHeld = 0;
        (void)QTest::qWaitFor([&] {
            for (QTcpSocket *socket : bridgeServer()->findChildren<QTcpSocket *>())
                mostHeld = qMax(mostHeld, socket->bytesAvailable());
            return false;
        }, 200);
        qDebug().noquote() << goOn;
        QCOMPARE(holding.finish(), okReply());
        flooding.finish();
        QVERIFY2(mostHeld <= bounds.socketBuffer, qPrintable(QString::number(mostHeld)));
    }

    // Large frames share one budget: a frame that would go beyond it while
    // another holds its room waits unread, small requests are served
    // meanwhile, and it is served once the room is free. One larger than
    // the whole budget never fits and is refused.
    void largeFramesShareABudget()
    {
        ScopedBridgeSettings restore;
        AppMgr::Bounds bounds = AppMgr::bounds();
        bounds.frameBudget = 3 << 20;
        AppMgr::setBounds(bounds);
        const QString begun = QStringLiteral("frame stalled, waiting on until its time is over; state:");
        const QString judged = QStringLiteral("other frames hold");
        const QByteArray holding = request("writeFile|2097152|0|/w", QByteArray(2 << 20, 'h'));
        Peer holder(m_port, {{holding.left(1 << 20), 0}, {holding.mid(1 << 20), 8, 0, false, judged}});
        Peer beyond(m_port, {{request("writeFile|1572864|0|/w", QByteArray(3 << 19, 'b')), 8, 0, false, begun}});
        QVERIFY(QTest::qWaitFor([&] { return !loggedMessages().filter(judged).isEmpty(); }, waits::kSucceedsMs));
        QCOMPARE(exchange(request("printLog|small"), okReply().size()), okReply());
        QCOMPARE(holder.finish(), frame(i32(-1)));
        QCOMPARE(beyond.finish(), frame(i32(-1)));
        QVERIFY(!beyond.closedByServer());
        QVERIFY(!holder.closedByServer());

        Peer never(m_port, {{request("writeFile|4194304|0|/w", QByteArray(4 << 20, 'n')).left(1 << 16), 0}});
        QCOMPARE(never.finish(), QByteArray());
        QVERIFY(never.closedByServer());
    }

    void peerLeavingMidFrameIsReleased()
    {
        Peer leaving(m_port, {{request("printLog|gone").left(12), 0, 0, true}});
        QCOMPARE(leaving.finish(), QByteArray());
        TRY_COMPARE(openSockets(), 0);
        QCOMPARE(exchange(request("printLog|next"), okReply().size()), okReply());
    }

    void peerClosingAfterReplyGetsNothingMore()
    {
        Peer peer(m_port, {{request("printLog|bye"), okReply().size(), 0, true}});
        QCOMPARE(peer.finish(), okReply());
        TRY_COMPARE(openSockets(), 0);
    }

    void servesSeveralClientsAtOnce()
    {
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < 8; ++i) {
            peers.push_back(std::make_unique<Peer>(
                m_port, QList<PeerStep>{{request("printLog|client " + QString::number(i)).left(6), 0, 20},
                                        {request("printLog|client " + QString::number(i)).mid(6), okReply().size()},
                                        {request("getAllType"), typeListReply().size()}}));
        }
        for (auto &peer : peers)
            QCOMPARE(peer->finish(), okReply() + typeListReply());
        for (int i = 0; i < 8; ++i)
            QVERIFY(loggedMessages().contains("client " + QString::number(i)));
    }

    // The work of one request can run a nested event loop; other requests
    // are served meanwhile.
    void servesOthersWhileAHandlerWaits()
    {
        QByteArray otherReply;
        QByteArray sameHandlerReply;
        holdText = "hold";
        whileHeld = [&] {
            Peer other(m_port, {{request("getAllType"), typeListReply().size()}});
            Peer again(m_port, {{request("printLog|meanwhile"), okReply().size()}});
            otherReply = other.finish();
            sameHandlerReply = again.finish();
        };
        Peer held(m_port, {{request("printLog|hold"), okReply().size()}});
        QCOMPARE(held.finish(), okReply());
        QCOMPARE(otherReply, typeListReply());
        QCOMPARE(sameHandlerReply, okReply());
    }

    void handlerOutlivesItsSocket()
    {
        bool socketGone = false;
        holdText = "hold and vanish";
        whileHeld = [&] {
            socketGone = QTest::qWaitFor([] { return openSockets() == 0; }, waits::kSucceedsMs);
        };
        Peer held(m_port, {{request("printLog|hold and vanish"), 0, 0, true}});
        held.finish();
        TRY_VERIFY(holdText.isEmpty());
        QVERIFY(socketGone);
        QCOMPARE(exchange(request("printLog|after"), okReply().size()), okReply());
    }

    void refusesOtherUsers()
    {
        if (geteuid() != 0)
            SKIP_UNLESS_CI("needs root to connect as another user");
        const QByteArray frameBytes = request("printLog|intruder");
        const quint16 port = m_port;
        const pid_t child = fork();
        if (child == 0) {
            // Another user's process: only plain system calls from here.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                _exit(4);
            if (write(fd, frameBytes.constData(), size_t(frameBytes.size())) != frameBytes.size())
                _exit(5);
            char reply[16];
            _exit(read(fd, reply, sizeof reply) <= 0 ? 0 : 1);
        }
        QVERIFY(child > 0);
        int status = -1;
        QVERIFY(QTest::qWaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, waits::kSucceedsMs));
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY(!loggedMessages().contains("intruder"));
    }
};

TOVRIN_TEST_MAIN(TestAppMgr)
#include "tst_appmgr.moc"
