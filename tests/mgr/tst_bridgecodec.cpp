/*
 * Tests AppMgr's bridge codec. This covers request bodies made of a command line and a payload,
 * the path-info, type, repo and file-list bodies, and frames with a 4-byte little-endian length
 * header read from and written to sockets. Pack functions are compared byte for byte with bodies
 * built from the wire helpers, raw hex or QDataStream. Unpack functions get those bodies and also
 * cut or inconsistent ones, and must not read past the bytes present. Frame tests run both ends of
 * one loopback connection on this thread through SocketPair and set AppMgr timings before reading.
 * cleanup removes the message handler and restores default timings so neither carries over to the
 * next test.
 */
#include "common/testmain.h"
#include "common/wirebytes.h"
#include "common/waits.h"
#include "mgr/appmgr.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <memory>

using namespace wire;

namespace {

// No lock is needed: the handler and all readers run on the test thread.
QStringList capturedMessages;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages << message;
}

// Two ends of one loopback connection, both on this thread.
struct SocketPair
{
    QTcpServer server;
    QTcpSocket client;
    // Declared after server, so it is destroyed first.
    std::unique_ptr<QTcpSocket> served;

    // Uses blocking waits only, so the pair is ready without an event loop running.
    SocketPair()
    {
        server.listen(QHostAddress::LocalHost, 0);
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        client.waitForConnected(waits::kSucceedsMs);
        server.waitForNewConnection(waits::kSucceedsMs);
        served.reset(server.nextPendingConnection());
    }

    // Sends raw bytes and waits until the served end holds all of them.
    void send(const QByteArray &bytes)
    {
        // Counts bytes already waiting, so several sends in a row each wait for their own bytes.
        const qint64 target = served->bytesAvailable() + bytes.size();
        client.write(bytes);
        QDeadlineTimer deadline(waits::kSucceedsMs);
        while (served->bytesAvailable() < target && !deadline.hasExpired()) {
            // Pushes out pending writes, then waits on the served end, until all bytes arrived or
            // the deadline passed.
            if (client.bytesToWrite() > 0)
                client.waitForBytesWritten(50);
            served->waitForReadyRead(50);
        }
    }
};

// status is always set to 1.
ServerRepo repo(const QString &id, const QString &name, qint64 mtime, qint64 size, int type, bool encrypted)
{
    ServerRepo r;
    r.id = id;
    r.name = name;
    r.mtime = mtime;
    r.size = size;
    r.repoType = type;
    r.status = 1;
    r.encrypted = encrypted;
    return r;
}

ListFilesInfo entry(const QString &type, const QString &repoId, const QString &name, qint64 mtime, qint64 size,
                    int status)
{
    ListFilesInfo e;
    e.objectType = type;
    e.repoId = repoId;
    e.name = name;
    e.mtime = mtime;
    e.size = size;
    e.status = status;
    return e;
}

} // namespace

class TestBridgeCodec : public QObject
{
    Q_OBJECT
private slots:
    // Clears capture from the previous test.
    void init() { capturedMessages.clear(); }
    void cleanup()
    {
        // Tests that install captureMessage depend on this to restore the default handler.
        qInstallMessageHandler(nullptr);
        AppMgr::setTimings(AppMgr::Timings());
    }

    // Each row is a command line, a payload and the exact body. QDataStream writes a null
    // QByteArray with length 0xFFFFFFFF and an empty one with length 0, so the first two rows
    // differ only there.
    void requestBody_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("getAllType, null payload")
            << "getAllType" << QByteArray()
            << QByteArray::fromHex("00000014 0067 0065 0074 0041 006C 006C 0054 0079 0070 0065 FFFFFFFF");
        QTest::newRow("empty payload") << "open|/x" << QByteArray("")
                                       << QByteArray::fromHex("0000000E 006F 0070 0065 006E 007C 002F 0078 00000000");
        // Payload bytes, 0x00 and 0xFF included, follow their length prefix verbatim.
        QTest::newRow("writeFile block") << "writeFile|3|0|/a" << QByteArray("\x00\xFF\x7F", 3)
                                         << str("writeFile|3|0|/a") + QByteArray::fromHex("00000003 00FF7F");
        // A QString length prefix in QDataStream counts bytes of UTF-16, so a character outside
        // the Basic Multilingual Plane takes four bytes.
        QTest::newRow("non-Latin path") << QStringLiteral("getPathInfo|/ä/\U0001F600")
                                        << QByteArray()
                                        << QByteArray::fromHex("00000022") + str("getPathInfo|/").mid(4)
                                               + QByteArray::fromHex("00E4 002F D83D DE00 FFFFFFFF");
    }

    void requestBody()
    {
        QFETCH(QString, commandLine);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, body);
        // The packed body must match byte for byte, then unpacking it must give back the same line
        // and payload.
        QCOMPARE(AppMgr::packRequest(commandLine, payload).toHex(' '), body.toHex(' '));

        QString line;
        QByteArray data;
        QVERIFY(AppMgr::unpackRequest(body, &line, &data));
        QCOMPARE(line, commandLine);
        QCOMPARE(data, payload);
    }

    // Each row gives a body, whether unpacking succeeds, and the line expected.
    void malformedRequestBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("commandLine");
        // A null line with a null payload is accepted and gives a null QString.
        QTest::newRow("null line") << null() + null() << true << QString();
        // Bytes after the payload are ignored.
        QTest::newRow("trailing bytes ignored") << str("open|/x") + bytes("") + "junk" << true << "open|/x";
        QTest::newRow("empty body") << QByteArray() << false << QString();
        // An odd byte count cannot be a UTF-16 string and is rejected.
        QTest::newRow("odd byte count") << QByteArray::fromHex("00000003 006F00 FFFFFFFF") << false << QString();
        QTest::newRow("line cut short") << QByteArray::fromHex("00000010 006F 0070") << false << QString();
        QTest::newRow("payload missing") << str("open|/x") << false << QString();
        QTest::newRow("payload cut short") << str("writeFile|9|0|/a") + QByteArray::fromHex("00000009 0102")
                                           << false << QString();
        // A length far beyond the bytes present must be rejected, not waited for.
        QTest::newRow("huge declared length")
            << QByteArray::fromHex("7FFFFFF0 0061 0062") << false << QString();
    }

    void malformedRequestBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, commandLine);
        // Seeded with "stale" so a failed unpack can be seen to clear both outputs.
        QString line = "stale";
        QByteArray payload = "stale";
        QCOMPARE(AppMgr::unpackRequest(body, &line, &payload), ok);
        QCOMPARE(line, commandLine);
        if (!ok)
            QVERIFY(payload.isEmpty());
    }

    void pathInfoIsFourIntegers()
    {
        PathInfo info;
        info.is_dir = 1;
        info.status = 1;
        info.local_exists = true;
        info.remote_exists = true;
        // Only is_dir, remote_changed, local_changed and status go on the wire, as four 32-bit
        // integers. local_exists and remote_exists come back false.
        const QByteArray body = AppMgr::packPathInfo(info);
        QCOMPARE(body, QByteArray::fromHex("00000001 00000000 00000000 00000001"));

        const PathInfo back = AppMgr::unpackPathInfo(QByteArray::fromHex("00000000 00000001 00000001 00000007"));
        QCOMPARE(back.is_dir, 0);
        QCOMPARE(back.remote_changed, 1);
        QCOMPARE(back.local_changed, 1);
        QCOMPARE(back.status, 7);
        QVERIFY(!back.local_exists);
        QVERIFY(!back.remote_exists);

        // The third integer is cut short: fields read before the cut keep their values, and the
        // rest stay 0.
        const PathInfo cut = AppMgr::unpackPathInfo(QByteArray::fromHex("00000001 00000001 0000"));
        QCOMPARE(cut.remote_changed, 1);
        QCOMPARE(cut.local_changed, 0);
        QCOMPARE(cut.status, 0);
    }

    void typeList()
    {
        const QByteArray expected = i32(4) + str("My Repositories") + i32(0) + str("Private Share") + i32(1)
                                    + str("Group Repositories") + i32(2) + str("Department Repositories") + i32(3);
        // The type list is AppMgr's built-in default of four types.
        QCOMPARE(AppMgr::packTypeList(AppMgr::instance()->getAllType()).toHex(' '), expected.toHex(' '));

        const std::vector<RepoTypeInfo> types = AppMgr::unpackTypeList(expected);
        QCOMPARE(int(types.size()), 4);
        QCOMPARE(types[3].name, QStringLiteral("Department Repositories"));
        QCOMPARE(types[3].type, 3);
    }

    void repoList()
    {
        const std::vector<ServerRepo> repos{repo("a1", QStringLiteral("Büro"), 1700000000, 5000000000, 0, false),
                                            repo("b2", "Team[b2000000]", 0x0102030405, 0, 4, true)};
        const QByteArray expected = i32(2)
                                    + str("a1") + str(QStringLiteral("Büro")) + i64(1700000000) + i64(5000000000)
                                    + i32(0) + i32(1) + flag(false)
                                    + str("b2") + str("Team[b2000000]") + i64(0x0102030405) + i64(0) + i32(4)
                                    + i32(1) + flag(true);
        QCOMPARE(AppMgr::packRepoList(repos).toHex(' '), expected.toHex(' '));

        const std::vector<ServerRepo> back = AppMgr::unpackRepoList(expected);
        QCOMPARE(int(back.size()), 2);
        QCOMPARE(back[0].name, QStringLiteral("Büro"));
        QCOMPARE(back[0].size, Q_INT64_C(5000000000));
        QCOMPARE(back[1].mtime, Q_INT64_C(0x0102030405));
        QCOMPARE(back[1].repoType, 4);
        QCOMPARE(back[1].status, 1);
        QVERIFY(back[1].encrypted);
        // An empty list packs to just a zero count.
        QCOMPARE(AppMgr::packRepoList({}), i32(0));
    }

    // Bodies are written without Qt's data stream, byte for byte as it would:
    // null and empty texts, long names past the room set aside, many entries.
    void fileListAsQtsDataStreamWritesIt()
    {
        std::vector<ListFilesInfo> files;
        // Varies the fields across 1000 entries: every seventh repoId is null, every fifth name is
        // empty, other names are up to 399 characters, and sizes are negative.
        for (int i = 0; i < 1000; ++i) {
            files.push_back(entry(i % 3 ? "file" : "dir", i % 7 ? "lib" : QString(),
                                  i % 5 ? QString(i % 400, QChar(0x4E00 + i)) : QString(""), i * 1000003LL,
                                  -i, i - 500));
        }
        QByteArray expected;
        QDataStream out(&expected, QIODevice::WriteOnly);
        // The stream version is pinned so the expected bytes do not depend on the Qt version's
        // default.
        out.setVersion(QDataStream::Qt_5_12);
        out << qint32(100) << qint32(files.size());
        for (const ListFilesInfo &file : files)
            out << file.objectType << file.repoId << file.name << file.mtime << file.size << file.status;
        QCOMPARE(AppMgr::packFileList(100, files), expected);
    }

    void fileList()
    {
        const std::vector<ListFilesInfo> files{entry("dir", "lib", "docs", 10, 0, 1),
                                               entry("file", "lib", "a b.txt", 1700000001, 12, 6)};
        const QByteArray expected = i32(0) + i32(2)
                                    + str("dir") + str("lib") + str("docs") + i64(10) + i64(0) + i32(1)
                                    + str("file") + str("lib") + str("a b.txt") + i64(1700000001) + i64(12) + i32(6);
        QCOMPARE(AppMgr::packFileList(0, files).toHex(' '), expected.toHex(' '));
        // The status integer is written even when the list is empty.
        QCOMPARE(AppMgr::packFileList(2, {}), i32(2) + i32(0));

        // Starts at -5 so the comparison shows the status read from the body.
        int status = -5;
        const std::vector<ListFilesInfo> back = AppMgr::unpackFileList(expected, &status);
        QCOMPARE(status, 0);
        QCOMPARE(int(back.size()), 2);
        QCOMPARE(back[1].objectType, QStringLiteral("file"));
        QCOMPARE(back[1].repoId, QStringLiteral("lib"));
        QCOMPARE(back[1].name, QStringLiteral("a b.txt"));
        QCOMPARE(back[1].mtime, Q_INT64_C(1700000001));
        QCOMPARE(back[1].size, Q_INT64_C(12));
        QCOMPARE(back[1].status, 6);
    }

    // Readers take only complete records and never trust a count.
    void hostileListBodies_data()
    {
        // Complete single records used to build the cut and overcounted bodies below.
        const QByteArray oneRepo = str("r") + str("n") + i64(1) + i64(2) + i32(0) + i32(1) + flag(false);
        const QByteArray oneEntry = str("file") + str("r") + str("n") + i64(1) + i64(2) + i32(1);
        const QByteArray oneType = str("T") + i32(0);
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("records");
        // records is how many entries the reader may return. A huge count gives only the complete
        // records present, and a negative count gives none.
        QTest::newRow("repos: empty") << "repos" << QByteArray() << 0;
        QTest::newRow("repos: huge count") << "repos" << i32(0x7FFFFFFF) + oneRepo << 1;
        QTest::newRow("repos: negative count") << "repos" << i32(-3) + oneRepo << 0;
        QTest::newRow("repos: cut in a record") << "repos" << i32(2) + oneRepo + oneRepo.left(9) << 1;
        QTest::newRow("repos: garbage") << "repos" << QByteArray("\x00\x00\x00\x05\xFF\xFF\xFF\x01xyz", 11) << 0;
        QTest::newRow("files: huge count") << "files" << i32(0) + i32(0x7FFFFFFF) + oneEntry << 1;
        // A status with no count after it gives no entries.
        QTest::newRow("files: no count") << "files" << i32(1) << 0;
        QTest::newRow("files: cut in a record") << "files" << i32(0) + i32(2) + oneEntry + oneEntry.left(20) << 1;
        QTest::newRow("types: huge count") << "types" << i32(0x7FFFFFFF) + oneType << 1;
        // A string length of 3 bytes cannot be UTF-16, so the type record is dropped.
        QTest::newRow("types: odd text length") << "types" << i32(1) + QByteArray::fromHex("00000003 0041 00") << 0;
    }

    void hostileListBodies()
    {
        QFETCH(QString, reader);
        QFETCH(QByteArray, body);
        QFETCH(int, records);
        // Only the files reader uses status.
        int status = -5;
        const int read = reader == "repos" ? int(AppMgr::unpackRepoList(body).size())
                         : reader == "files" ? int(AppMgr::unpackFileList(body, &status).size())
                                             : int(AppMgr::unpackTypeList(body).size());
        QCOMPARE(read, records);
    }

    void writeFrameCountsOnlyTheBody()
    {
        SocketPair pair;
        // The return counts the 4-byte header as well: 8 for "s_ok" and 4 for an empty body. The
        // header is written little-endian.
        QCOMPARE(AppMgr::writeFrame(&pair.client, "s_ok"), 8);
        QCOMPARE(AppMgr::writeFrame(&pair.client, QByteArray()), 4);
        pair.client.waitForBytesWritten(waits::kSucceedsMs);
        // Waits until all 12 bytes of both frames have arrived.
        TRY_COMPARE(pair.served->bytesAvailable(), qint64(12));
        QCOMPARE(pair.served->readAll(), QByteArray::fromHex("04000000 735F6F6B 00000000"));
    }

    // Each row gives the bytes sent, the body expected, and how many bytes remain unread in the
    // socket afterwards.
    void readFrame_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("leftOver");
        QTest::newRow("body") << frame("abc") << QByteArray("abc") << qint64(0);
        // The second frame is consumed and dropped, so nothing is left over.
        QTest::newRow("bytes behind the frame are dropped")
            << frame("abc") + frame("def") << QByteArray("abc") << qint64(0);
        QTest::newRow("empty body") << frame(QByteArray()) << QByteArray() << qint64(0);
        // With a negative length, readFrame takes whatever has already arrived.
        QTest::newRow("negative length takes what arrived")
            << QByteArray::fromHex("FFFFFFFF") + "whatever" << QByteArray("whatever") << qint64(0);
        // Refused before anything of the body is read; the caller closes.
        QTest::newRow("one byte over the cap")
            << QByteArray::fromHex("01000004") + QByteArray(4096, 'x') << QByteArray() << qint64(4096);
        // The largest length is over the cap, so it is refused and only the header is consumed.
        QTest::newRow("largest length") << QByteArray::fromHex("FFFFFF7F") << QByteArray() << qint64(0);
    }

    void readFrame()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, body);
        QFETCH(qint64, leftOver);
        // A wait for more data would outlast the test's generous bound.
        AppMgr::Timings timings;
        timings.frameWaitMs = 2 * waits::kSucceedsMs;
        timings.frameWaits = 1;
        AppMgr::setTimings(timings);
        SocketPair pair;
        pair.send(sent);
        QElapsedTimer clock;
        clock.start();
        // The data are already there, so a correct read returns well within the time limit.
        QCOMPARE(AppMgr::readFrame(pair.served.get()), body);
        QCOMPARE(pair.served->bytesAvailable(), leftOver);
        QVERIFY(clock.elapsed() < waits::kSucceedsMs); // nothing here waits for more data
    }

    // A length at the cap is waited for and ends with a "frame stalled" log. One byte more is
    // refused at once with a "refused" log.
    void frameSizeCap_data()
    {
        QTest::addColumn<qint32>("length");
        QTest::addColumn<bool>("refused");
        QTest::newRow("at the cap: waited for") << AppMgr::kMaxFrameBody << false;
        QTest::newRow("over the cap: refused") << AppMgr::kMaxFrameBody + 1 << true;
    }

    void frameSizeCap()
    {
        QFETCH(qint32, length);
        QFETCH(bool, refused);
        AppMgr::Timings timings;
        timings.frameWaitMs = 50;
        timings.frameWaits = 2;
        AppMgr::setTimings(timings);
        qInstallMessageHandler(captureMessage);
        SocketPair pair;
        QByteArray header(4, 0);
        // Only three body bytes follow, so even the frame at the cap never completes.
        qToLittleEndian(length, header.data());
        pair.send(header + "abc");

        // Both rows give an empty body; only the log tells them apart.
        QCOMPARE(AppMgr::readFrame(pair.served.get()), QByteArray());
        const QString log = capturedMessages.join('\n');
        QCOMPARE(log.contains("refused"), refused);
        QCOMPARE(log.contains("frame stalled"), !refused);
    }

    void incompleteFrameIsGivenUpAfterBoundedWaits()
    {
        AppMgr::Timings timings;
        timings.frameWaitMs = 30;
        timings.frameWaits = 3;
        AppMgr::setTimings(timings);
        qInstallMessageHandler(captureMessage);
        SocketPair pair;
        // The header announces more than the three bytes sent, so every wait ends without the
        // frame completing.
        pair.send(QByteArray::fromHex("0A000000") + "abc");

        QCOMPARE(AppMgr::readFrame(pair.served.get()), QByteArray());
        QVERIFY(!capturedMessages.isEmpty());
        // Every message logged must be the stall message, one for each bounded wait.
        for (const QString &message : qAsConst(capturedMessages))
            QVERIFY2(message.startsWith("frame stalled, waiting on until its time is over; state:"), qPrintable(message));
        // Giving up on the frame does not close the connection; that is up to the caller.
        QCOMPARE(pair.served->state(), QAbstractSocket::ConnectedState);
    }

    void peerLeavingMidFrameEndsTheWaitAtOnce()
    {
        // A wait for the rest that would outlast the test's generous bound.
        AppMgr::Timings timings;
        timings.frameWaitMs = 2 * waits::kSucceedsMs;
        timings.frameWaits = 1;
        AppMgr::setTimings(timings);
        SocketPair pair;
        pair.send(QByteArray::fromHex("0A000000") + "ab");
        // The peer leaves with the frame incomplete; readFrame must notice and stop waiting at
        // once.
        pair.client.disconnectFromHost();

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(AppMgr::readFrame(pair.served.get()), QByteArray());
        QVERIFY2(clock.elapsed() < waits::kSucceedsMs, "waited although the peer had gone");
    }
};

TOVRIN_TEST_MAIN(TestBridgeCodec)
#include "tst_bridgecodec.moc"
