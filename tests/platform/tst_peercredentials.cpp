/*
 * Tests PeerCredentials in two ways. The first parses canned kernel TCP tables with ownerInTable
 * and compares user ids with sameUser. The second looks up the owner of a real loopback connection
 * between the test's own QTcpServer and QTcpSocket. connectOverLoopback is the setup the live
 * tests share: it listens once, reconnects the client, and keeps the server's end in accepted.
 * Those tests check tcpOwner, isOwnUser from both ends, and diagOwner. diagOwner returns true with
 * kUnknownUser for a port that has no socket.
 */
#include "common/testmain.h"
#include "common/waits.h"
#include "platform/peercredentials.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace {

// Excerpts in the kernel's layout: peer 127.0.0.1:40000 (9C40) talking to
// our 127.0.0.1:62061 (F26D).
const QByteArray kTcpTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:F26D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 11 1 0 100 0 0 10 0\n"
    "   1: 0100007F:9C40 0100007F:F26D 06 00000000:00000000 03:00001234 00000000     0        0 0 3 0\n"
    "   2: 0100007F:F26D 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 12 1 0 20 4 30 10 -1\n"
    "   3: 0200007F:9C40 0100007F:F26D 01 00000000:00000000 00:00000000 00000000  1003        0 13 1 0 20 4 30 10 -1\n"
    "   4: 0100007F:9C40 0100007F:F26D 01 00000000:00000000 00:00000000 00000000  1001        0 14 1 0 20 4 30 10 -1\n";

// This IPv6 table has one row with IPv4-mapped addresses for the same peer and local ports. Its
// uid 1002 sets it apart from the IPv4 rows, so the expected 1002 proves the mapped form was
// matched.
const QByteArray kTcp6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:F26D 01 00000000:00000000 "
    "00:00000000 00000000  1002        0 15 1 0 20 4 30 10 -1\n";

} // namespace

class TestPeerCredentials : public QObject
{
    Q_OBJECT

    QTcpServer server;
    QTcpSocket client;
    // Holds the server's end of the latest connection. reset deletes the socket from the previous
    // connection.
    std::unique_ptr<QTcpSocket> accepted;

    // A real loopback connection: client, and the server's end of it.
    bool connectOverLoopback()
    {
        // The server listens only once and keeps listening across tests. Port 0 lets the system
        // pick a port, which serverPort reads back.
        if (!server.isListening() && !server.listen(QHostAddress::LocalHost, 0))
            return false;
        // abort drops any connection left by an earlier test, so connectToHost starts from an
        // unconnected socket.
        client.abort();
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // Both waits are needed: the client must be connected and the server must hold the pending
        // connection before nextPendingConnection can return it.
        if (!client.waitForConnected(waits::kSucceedsMs) || !server.waitForNewConnection(waits::kSucceedsMs))
            return false;
        accepted.reset(server.nextPendingConnection());
        return accepted != nullptr;
    }

private slots:
    void ownerInTable_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<quint16>("peerPort");
        QTest::addColumn<qint64>("owner");
        // Only row 4 matches and gives uid 1001. Row 0 is the listening socket, row 1 has state
        // 06, row 2 has the ports reversed, and row 3 differs in its local address.
        QTest::newRow("other user's socket, TIME_WAIT and our own end skipped")
            << kTcpTable << quint16(40000) << qint64(1001);
        QTest::newRow("IPv4-mapped socket of the IPv6 table") << kTcp6Table << quint16(40000) << qint64(1002);
        // Port 40001 appears in no row, so the lookup yields kUnknownUser.
        QTest::newRow("no socket at that port") << kTcpTable << quint16(40001) << PeerCredentials::kUnknownUser;
        QTest::newRow("empty table") << QByteArray() << quint16(40000) << PeerCredentials::kUnknownUser;
        // Malformed lines, blank lines and stray bytes must all yield kUnknownUser rather than a
        // match.
        QTest::newRow("garbage") << QByteArray("0: zz:zz 01:x 01 a b c d e f\n\n\x01\xff")
                                 << quint16(40000) << PeerCredentials::kUnknownUser;
    }

    void ownerInTable()
    {
        QFETCH(QByteArray, table);
        QFETCH(quint16, peerPort);
        QFETCH(qint64, owner);
        const QHostAddress loopback(QHostAddress::LocalHost);
        // Both ends are loopback. 62061 is the local port F26D named in the comment on the tables.
        QCOMPARE(PeerCredentials::ownerInTable(table, loopback, peerPort, loopback, 62061), owner);
    }

    void sameUser_data()
    {
        QTest::addColumn<qint64>("peer");
        QTest::addColumn<qint64>("own");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("own user") << qint64(1000) << qint64(1000) << true;
        QTest::newRow("another user") << qint64(1001) << qint64(1000) << false;
        // A peer owned by root is refused for a normal user: only equal ids are accepted.
        QTest::newRow("root peer of a normal user") << qint64(0) << qint64(1000) << false;
        // kUnknownUser must never equal a real id, not even root's 0.
        QTest::newRow("unknown peer of root") << PeerCredentials::kUnknownUser << qint64(0) << false;
    }

    void sameUser()
    {
        QFETCH(qint64, peer);
        QFETCH(qint64, own);
        QFETCH(bool, accepted);
        QCOMPARE(PeerCredentials::sameUser(peer, own), accepted);
    }

    void findsOwnUserOnRealLoopbackConnection()
    {
        QVERIFY(connectOverLoopback());

        // From the server's end, the peer is the client socket. Its owner must be the test's own
        // user.
        QCOMPARE(PeerCredentials::tcpOwner(accepted->peerAddress(), accepted->peerPort(), accepted->localAddress(),
                                           accepted->localPort()),
                 PeerCredentials::currentUser());
        QVERIFY(PeerCredentials::isOwnUser(*accepted));
        // Seen from the other end as well.
        QVERIFY(PeerCredentials::isOwnUser(client));

        // The kernel is asked for exactly that socket.
        qint64 owner = -2;
        QVERIFY(PeerCredentials::diagOwner(accepted->peerAddress(), accepted->peerPort(),
                                           accepted->localAddress(), accepted->localPort(), &owner));
        QCOMPARE(owner, PeerCredentials::currentUser());
        // Port + 1 names no socket. diagOwner still returns true, so true means the kernel
        // answered, not that a socket was found.
        QVERIFY(PeerCredentials::diagOwner(accepted->peerAddress(), quint16(accepted->peerPort() + 1),
                                           accepted->localAddress(), accepted->localPort(), &owner));
        QCOMPARE(owner, PeerCredentials::kUnknownUser);
    }

    // The lookups share one channel to the kernel: each still gets its own
    // answer, known socket or not, in any order.
    void lookupsInARowKeepTheirAnswers()
    {
        QVERIFY(connectOverLoopback());
        for (int i = 0; i < 50; ++i) {
            // Every third lookup (i = 1, 4, …, 49, which is 17 of the 50) asks for a wrong port.
            // Known and unknown answers therefore interleave on the shared channel.
            const bool known = i % 3 != 1;
            qint64 owner = -2;
            QVERIFY(PeerCredentials::diagOwner(accepted->peerAddress(), quint16(accepted->peerPort() + (known ? 0 : 1)),
                                               accepted->localAddress(), accepted->localPort(), &owner));
            QCOMPARE(owner, known ? PeerCredentials::currentUser() : PeerCredentials::kUnknownUser);
        }
    }
};

TOVRIN_TEST_MAIN(TestPeerCredentials)
#include "tst_peercredentials.moc"
