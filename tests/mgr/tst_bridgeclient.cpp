/*
 * Runs AppMgr's bridge client calls through onClientThread against a RecordingServer on a loopback
 * port, which stores each complete request frame and then replies with scripted bytes, closes or
 * stays silent. Each test then checks the exact request bytes, the result decoded from the reply,
 * and the logged messages. init starts a fresh server on a port the system picks, and points the
 * bridge port setting and shortened frame timings at it. cleanup deletes the server again. A
 * message handler installed once appends every message to a mutex-guarded list that logged()
 * searches. The last test instead talks to AppMgr's own bridge server.
 */
#include "common/clientthread.h"
#include "common/freeport.h"
#include "common/testmain.h"
#include "common/wirebytes.h"
#include "common/waits.h"
#include "mgr/appmgr.h"
#include "mgr/settingmg.h"

#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using namespace wire;

using ClientCall = std::function<QString()>;
// Registers the std::function alias with Qt's metatype system so it can be a QTest data column.
Q_DECLARE_METATYPE(ClientCall)

namespace {

// Shared by recordMessage, logged and init, so every read, append and clear of messages takes this
// lock.
QMutex messagesMutex;
QStringList messages;

// Keeps only the message text and drops type and context, so logged() can match whole strings
// exactly.
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&messagesMutex);
    messages << message;
}

// Matches a whole recorded message, not a substring.
bool logged(const QString &text)
{
    QMutexLocker lock(&messagesMutex);
    return messages.contains(text);
}

// Stands in for the bridge server on this thread: records each request
// frame and answers it with raw bytes, or closes, or keeps silent.
class RecordingServer : public QObject
{
public:
    // Answer writes `answer` after each complete request. Close drops the connection without a
    // reply. Silent keeps the connection open and writes nothing, so the client has to run into
    // its own timeout.
    enum Mode { Answer, Close, Silent };
    Mode mode = Answer;
    // Tests that never set a reply get the plain ok reply.
    QByteArray answer = okReply();
    // Each complete request as received, with its 4-byte length header included.
    QList<QByteArray> requests;
    // Counted on accept, so a test can show that the client never connected at all.
    int connections = 0;

    // With the default port 0 the system picks a free port; a fixed port lets a test start a
    // server later on a port that was first closed.
    bool listen(quint16 port = 0)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void accept()
    {
        // One newConnection signal can stand for several sockets, so the loop drains all pending
        // ones.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++connections;
            const QPointer<QTcpSocket> guard(socket);
            connect(socket, &QTcpSocket::readyRead, this, [this, guard] { take(guard); });
            // Each socket is deleted once its client disconnects, so clients that connect once per
            // call do not pile up sockets.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Request bytes can arrive in pieces, so they collect in a "buffer" property on the socket
    // until the little-endian 32-bit length header and that many body bytes are present. For
    // example, a header of 28 waits for 32 bytes. The frame is then recorded and handled according
    // to mode.
    void take(QTcpSocket *socket)
    {
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        socket->setProperty("buffer", buffer);
        // The size check comes first so the header is only read once four bytes exist; a negative
        // length makes the second test false at once.
        if (buffer.size() < 4 || buffer.size() < 4 + qFromLittleEndian<qint32>(buffer.constData()))
            return;
        requests << buffer;
        if (mode == Answer)
            socket->write(answer);
        else if (mode == Close)
            socket->close();
    }

    QTcpServer m_server;
};

// Gives "name:type" pairs joined by commas, such as "Mine:0,Gruppe ü:2", so one string comparison
// checks order and every field.
QString typesText(const std::vector<RepoTypeInfo> &types)
{
    QStringList parts;
    for (const RepoTypeInfo &type : types)
        parts << type.name + ":" + QString::number(type.type);
    return parts.join(',');
}

// Joins the fields in struct order with '|'; encrypted prints as 0 or 1.
QString repoText(const ServerRepo &r)
{
    return QStringList{r.id, r.name, QString::number(r.mtime), QString::number(r.size), QString::number(r.repoType),
                       QString::number(r.status), QString::number(r.encrypted)}
        .join('|');
}

// Joins the fields in struct order with '|', as repoText does.
QString entryText(const ListFilesInfo &e)
{
    return QStringList{e.objectType, e.repoId, e.name, QString::number(e.mtime), QString::number(e.size),
                       QString::number(e.status)}
        .join('|');
}

} // namespace

// m_server is a new RecordingServer for each test function, made in init and deleted in cleanup.
// talksToTheBridgeServer uses AppMgr's own server instead.
class TestBridgeClient : public QObject
{
    Q_OBJECT
    RecordingServer *m_server = nullptr;

    // A connection on the loopback takes as long as the machine makes it.
    static AppMgr::Timings timingsForTests()
    {
        // Starts from default timings and raises only the connect timeout.
        AppMgr::Timings timings;
        timings.connectTimeoutMs = waits::kSucceedsMs;
        return timings;
    }

    void useClientPort(quint16 port)
    {
        // Sets the port first, then timings with frame waits of 100 ms, five times, which bounds
        // how long an incomplete reply is awaited.
        SettingMg::instance()->setBridgePort(port);
        AppMgr::Timings timings = timingsForTests();
        timings.frameWaitMs = 100;
        timings.frameWaits = 5;
        AppMgr::setTimings(timings);
    }

private slots:
    // Installed once for the whole run and never removed.
    void initTestCase() { qInstallMessageHandler(recordMessage); }

    void init()
    {
        m_server = new RecordingServer;
        // Port 0, so each test gets whatever port the system picks.
        QVERIFY(m_server->listen());
        useClientPort(m_server->port());
        // Cleared under the lock so logged() only sees what this test produced.
        QMutexLocker lock(&messagesMutex);
        messages.clear();
    }

    void cleanup()
    {
        // Deleting the server closes its listener and the sockets parented to it.
        delete m_server;
        m_server = nullptr;
    }

    // Each row pairs a client call with the exact request bytes it must send, the raw reply the
    // server returns, and the string the call makes of that reply.
    void sendsEachCommandByteForByte_data()
    {
        QTest::addColumn<ClientCall>("call");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("result");

        // A '|' inside the text is passed on unchanged, so the command line becomes
        // "printLog|hi|x".
        QTest::newRow("printLog") << ClientCall([] { return QString::number(AppMgr::requestPrintLog("hi|x")); })
                                  << request("printLog|hi|x") << okReply() << "0";
        // The request is given as raw hex, not built by the wire helpers. The reply holds a count
        // of 2 and then name/type pairs, one name not Latin-only.
        QTest::newRow("getAllType")
            << ClientCall([] { return typesText(AppMgr::requestAllType()); })
            << QByteArray::fromHex("1C000000 00000014 0067 0065 0074 0041 006C 006C 0054 0079 0070 0065 FFFFFFFF")
            << frame(i32(2) + str("Mine") + i32(0) + str(QStringLiteral("Gruppe ü")) + i32(2))
            << QStringLiteral("Mine:0,Gruppe ü:2");
        QTest::newRow("getAllRepo")
            << ClientCall([] {
                   const std::vector<ServerRepo> repos = AppMgr::requestAllRepo(-1);
                   // Any size other than one is returned as the count, so a wrong number of
                   // records shows up in the comparison.
                   return repos.size() == 1 ? repoText(repos[0]) : QString::number(repos.size());
               })
            << request("getAllRepo|-1")
            << frame(i32(1) + str("r1") + str("Team") + i64(1700000000) + i64(5000000000) + i32(5) + i32(1)
                     + flag(true))
            << "r1|Team|1700000000|5000000000|5|1|1";
        QTest::newRow("getAllRepoFiles")
            << ClientCall([] {
                   // Starts at -7 so the result shows it was replaced by the 2 that leads the
                   // reply.
                   int code = -7;
                   const std::vector<ListFilesInfo> files = AppMgr::requestAllRepoFiles("lib", "/a b", &code);
                   return QString::number(code) + ";" + (files.size() == 1 ? entryText(files[0]) : QString());
               })
            << request("getAllRepoFiles|lib|/a b")
            << frame(i32(2) + i32(1) + str("dir") + str("lib") + str("x") + i64(5) + i64(6) + i32(1))
            << "2;dir|lib|x|5|6|1";
        QTest::newRow("getPathInfo")
            << ClientCall([] {
                   PathInfo info;
                   // local_exists starts true and the expected result has it as 0, so the call
                   // does not keep the caller's value.
                   info.local_exists = true;
                   const int result = AppMgr::requestPathInfo("/p", &info);
                   return QString("%1;%2,%3,%4,%5,%6").arg(result).arg(info.is_dir).arg(info.remote_changed)
                       .arg(info.local_changed).arg(info.status).arg(int(info.local_exists));
               })
            << request("getPathInfo|/p") << frame(i32(1) + i32(0) + i32(0) + i32(1)) << "0;1,0,0,1,0";
        // Each action sends "action|path" with a '|' in the path; the test expects 0 even for the
        // fail reply.
        for (const char *action : {"open", "download", "upload"}) {
            QTest::newRow(action) << ClientCall([action] {
                return QString::number(AppMgr::requestFileAction(action, "/f|g"));
            }) << request(QString(action) + "|/f|g") << failReply() << "0";
        }
        QTest::newRow("moveFile") << ClientCall([] {
            // The copy flag is sent as the last field: 1 here, and 0 when a null pointer is passed
            // in the next row.
            int copy = 1;
            return QString::number(AppMgr::requestMoveFile("/a&/b", "/d", &copy));
        }) << request("moveFile|/a&/b|/d|1") << okReply() << "0";
        QTest::newRow("moveFile without copy flag")
            << ClientCall([] { return QString::number(AppMgr::requestMoveFile("/a", "/d", nullptr)); })
            << request("moveFile|/a|/d|0") << okReply() << "0";
        QTest::newRow("creatFile") << ClientCall([] {
            // The largest quint64 must go out as its full unsigned decimal digits.
            return QString::number(AppMgr::requestCreatFile("/n", 16, Q_UINT64_C(18446744073709551615)));
        }) << request("creatFile|/n|16|18446744073709551615") << okReply() << "0";
        QTest::newRow("removeFile") << ClientCall([] { return QString::number(AppMgr::requestRemoveFile("/r")); })
                                    << request("removeFile|/r") << failReply() << "0";
        QTest::newRow("renameFile")
            << ClientCall([] { return QString::number(AppMgr::requestRenameFile("/a", "b c")); })
            << request("renameFile|/a|b c") << okReply() << "0";
        QTest::newRow("writeFile") << ClientCall([] {
            // Only the first 3 bytes of "abcdef" are sent as payload, with 10 as offset. The call
            // returns the count from the reply.
            return QString::number(AppMgr::requestWriteFile("abcdef", 3, 10, "/w"));
        }) << request("writeFile|3|10|/w", "abc") << frame(i32(3)) << "3";
        // A -1 reply comes back from the call unchanged.
        QTest::newRow("writeFile, nothing written")
            << ClientCall([] { return QString::number(AppMgr::requestWriteFile("x", 1, 0, "/w")); })
            << request("writeFile|1|0|/w", "x") << frame(i32(-1)) << "-1";
        QTest::newRow("readFile") << ClientCall([] {
            // Zeroed, so fromLatin1 stops after the 4 bytes copied from the reply.
            char buffer[8] = {};
            const int result = AppMgr::requestReadFile(buffer, 8, 4096, "/r");
            return QString::number(result) + ":" + QString::fromLatin1(buffer);
        }) << request("readFile|8|4096|/r") << frame(i32(4) + bytes("data")) << "4:data";
        // requestTest sends a bare getAllType and gives 0 for this reply.
        QTest::newRow("test request") << ClientCall([] { return QString::number(AppMgr::requestTest()); })
                                      << request("getAllType") << frame(i32(0)) << "0";
    }

    void sendsEachCommandByteForByte()
    {
        QFETCH(ClientCall, call);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, result);
        m_server->answer = reply;
        QCOMPARE(onClientThread(call), result);
        QCOMPARE(m_server->requests.size(), 1);
        // Comparing hex strings makes a failure print the differing bytes.
        QCOMPARE(m_server->requests.first().toHex(' '), request.toHex(' '));
    }

    // Each row gives the reply, the length passed to readFile, the result expected and the buffer
    // expected afterwards. The test expects -99 for replies whose count and data disagree, and the
    // dots to stay when nothing is copied.
    void readReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("buffer");
        const QByteArray untouched(8, '.');
        QTest::newRow("complete") << frame(i32(4) + bytes("data")) << 8 << 4 << QByteArray("data....");
        // The reply announces 6 bytes but carries 4: -99 and nothing copied.
        QTest::newRow("announces more than it carries") << frame(i32(6) + bytes("data")) << 8 << -99 << untouched;
        // 4 bytes returned for a 2-byte request: rejected the same way.
        QTest::newRow("more than asked for") << frame(i32(4) + bytes("data")) << 2 << -99 << untouched;
        QTest::newRow("data missing") << frame(i32(4)) << 8 << -99 << untouched;
        // A zero count with a null byte array gives 0 and copies nothing.
        QTest::newRow("nothing yet") << frame(i32(0) + null()) << 8 << 0 << untouched;
        QTest::newRow("failure, 4-byte body") << frame(i32(-1)) << 8 << -1 << untouched;
        // An empty body gives 0, not an error.
        QTest::newRow("empty body") << frame(QByteArray()) << 8 << 0 << untouched;
    }

    void readReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, length);
        QFETCH(int, result);
        QFETCH(QByteArray, buffer);
        m_server->answer = reply;
        // Filled with dots so any write into it shows in the final comparison.
        QByteArray out(8, '.');
        QCOMPARE(onClientThread([&] { return AppMgr::requestReadFile(out.data(), quint64(length), 0, "/r"); }),
                 result);
        QCOMPARE(out, buffer);
    }

    // Bytes after a complete frame are ignored. A header over the cap, or one announcing more than
    // arrives, gives an empty body.
    void hostileReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("bytes behind the frame") << frame("s_ok") + "junk" << QByteArray("s_ok");
        QTest::newRow("length over the cap") << QByteArray::fromHex("01000004") + "s_ok" << QByteArray();
        QTest::newRow("frame cut short") << QByteArray::fromHex("10000000") + "s_ok" << QByteArray();
    }

    void hostileReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, body);
        m_server->answer = reply;
        // The raw body is checked first. Then the same reply fed to a decoding call must give an
        // empty repo list in every row.
        QCOMPARE(onClientThread([] { return AppMgr::requestMsg("getAllType"); }), body);
        const std::vector<ServerRepo> repos = onClientThread([] { return AppMgr::requestAllRepo(0); });
        QVERIFY(repos.empty());
    }

    void serverClosingWithoutReply()
    {
        // Even when the peer closes, the client returns an empty body and logs the same timeout
        // message.
        m_server->mode = RecordingServer::Close;
        QCOMPARE(onClientThread([] { return AppMgr::requestMsg("getAllType"); }), QByteArray());
        QVERIFY(logged("requestMsg Time Out"));
    }

    void serverNotAnsweringInTime()
    {
        AppMgr::Timings timings = AppMgr::timings();
        // A 100 ms reply timeout makes the silent server's test quick.
        timings.replyTimeoutMs = 100;
        AppMgr::setTimings(timings);
        m_server->mode = RecordingServer::Silent;
        QCOMPARE(onClientThread([] { return AppMgr::requestMsg("getAllType"); }), QByteArray());
        QVERIFY(logged("requestMsg Time Out"));
        // TRY_COMPARE runs the event loop, so the server can record the request even if the client
        // returned first.
        TRY_COMPARE(m_server->requests.size(), 1);
    }

    // A fake clock in nowSeconds drives the check. After a failed connect, a call 2 seconds later
    // must return without connecting even though a server now listens. 3 seconds after the failure
    // the client connects again.
    void unreachableServerIsLeftAloneForThreeSeconds()
    {
        const quint16 port = freePort();
        std::atomic<qint64> now{1000000};
        SettingMg::instance()->setBridgePort(port);
        AppMgr::Timings timings = AppMgr::timings();
        timings.nowSeconds = [&now] { return now.load(); };
        AppMgr::setTimings(timings);

        // Nothing listens on the port yet, so this connect fails and starts the pause.
        QCOMPARE(onClientThread([] { return AppMgr::requestMsg("getAllType"); }), QByteArray());
        RecordingServer late;
        QVERIFY(late.listen(port));
        // Two seconds after the failure the pause is still in force, so readFile returns 0 without
        // a connection.
        now += 2;
        char buffer[4];
        QCOMPARE(onClientThread([&] { return AppMgr::requestReadFile(buffer, 4, 0, "/r"); }), 0);
        QTest::qWait(20); // a connection, had there been one, would be accepted now
        QCOMPARE(late.connections, 0);

        // Three seconds after the failure the client tries again and reaches the late server.
        now += 1;
        QCOMPARE(onClientThread([] { return AppMgr::requestMsg("getAllType"); }), QByteArray("s_ok"));
        QCOMPARE(late.connections, 1);
        // The timings hold a lambda bound to the local `now`, so they are replaced before it goes
        // out of scope.
        AppMgr::setTimings(timingsForTests());
    }

    // The client finds the server where the server listens: at the port setting.
    void clientUsesTheBridgePortSetting()
    {
        // Restores plain timings before checking that the client reaches the server through the
        // port setting alone.
        AppMgr::setTimings(timingsForTests());
        SettingMg::instance()->setBridgePort(m_server->port());
        QCOMPARE(onClientThread([] { return AppMgr::requestMsg("getAllType"); }), QByteArray("s_ok"));
        QCOMPARE(m_server->connections, 1);
    }

    void oversizeBlockIsNotSent()
    {
        const char block[4] = {};
        // One byte over the frame cap: the call returns 0 and the client never connects.
        const quint64 length = quint64(AppMgr::kMaxFrameBody) + 1;
        QCOMPARE(onClientThread([&] { return AppMgr::requestWriteFile(block, length, 0, "/w"); }), 0);
        // Gives any connection attempt time to reach accept before connections is checked.
        QTest::qWait(20);
        QCOMPARE(m_server->connections, 0);
    }

    // The client as the shell extension uses it, against the real server.
    void talksToTheBridgeServer()
    {
        // Needs AppMgr's own bridge server to be running.
        QVERIFY(AppMgr::instance()->socketRunning(0));
        useClientPort(AppMgr::instance()->serverPort());

        // The expected four default types with their numbers.
        QCOMPARE(onClientThread([] { return typesText(AppMgr::requestAllType()); }),
                 QStringLiteral("My Repositories:0,Private Share:1,Group Repositories:2,Department Repositories:3"));
        QCOMPARE(onClientThread([] { return AppMgr::requestPrintLog("from the extension"); }), 0);
        QVERIFY(logged("from the extension"));

        int code = -1;
        QVERIFY(onClientThread([&] { return AppMgr::requestAllRepoFiles("lib", "", &code); }).empty());
        QCOMPARE(code, 0); // logged out
        char buffer[4] = {};
        // The real server answers -1 to both file calls here.
        QCOMPARE(onClientThread([&] { return AppMgr::requestReadFile(buffer, 4, 0, "/r"); }), -1);
        QCOMPARE(onClientThread([] { return AppMgr::requestWriteFile("ab", 2, 0, "/w"); }), -1);
        PathInfo info;
        // Starts at 9 so the comparison shows the status the server sent.
        info.status = 9;
        QCOMPARE(onClientThread([&] { return AppMgr::requestPathInfo("/p", &info); }), 0);
        QCOMPARE(info.status, 1); // one of the drive's own folders
    }
};

TOVRIN_TEST_MAIN(TestBridgeClient)
#include "tst_bridgeclient.moc"
