// A frame's head and a range of a file sent straight into a socket: the peer
// gets exactly those bytes; a file cut short, or a peer that is gone, fails
// the send and never the process; a peer that takes nothing costs one short
// wait, not the whole budget.

#include "common/testmain.h"
#include "common/waits.h"
#include "platform/socket-send.h"

#include <QElapsedTimer>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QByteArray patterned(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 4093) & 0xFF);
    return data;
}

// Reads what the peer end has, until it holds size bytes or nothing more comes.
QByteArray receive(int fd, int size)
{
    QByteArray got;
    char buffer[65536];
    while (got.size() < size) {
        const ssize_t read = ::recv(fd, buffer, sizeof buffer, 0);
        if (read <= 0)
            break;
        got.append(buffer, int(read));
    }
    return got;
}

const platform::SendWaits kWaits{waits::kSucceedsMs, waits::kSucceedsMs};

} // namespace

class TestSocketSend : public QObject
{
    Q_OBJECT

    QTemporaryFile file;
    int pair[2] = {-1, -1};

private slots:
    void init()
    {
        QVERIFY(file.open());
        QVERIFY(file.resize(0));
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const int room = 8 << 20;
        ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }

    void cleanup()
    {
        ::close(pair[0]);
        ::close(pair[1]);
        file.close();
    }

    void sendsTheHeadAndTheRange_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("count");
        QTest::newRow("small range") << 5 << 1000;
        QTest::newRow("large range off a page") << 4097 << 600000;
    }
    void sendsTheHeadAndTheRange()
    {
        QFETCH(int, offset);
        QFETCH(int, count);
        const QByteArray content = patterned(offset + count + 100);
        file.write(content);
        file.flush();
        const QList<QByteArray> head{"HEAD", "er"};
        QCOMPARE(platform::sendWithFile(pair[0], head, int(file.handle()), offset, count, kWaits), qint64(6 + count));
        ::shutdown(pair[0], SHUT_WR);
        QVERIFY(receive(pair[1], 6 + count) == "HEADer" + content.mid(offset, count));
    }

    // The size was taken before the file was cut short: the send fails as
    // the range runs out.
    void fileCutShortFailsTheSend_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("small") << 1000;
        QTest::newRow("large") << 600000;
    }
    void fileCutShortFailsTheSend()
    {
        QFETCH(int, count);
        file.write(patterned(count / 2));
        file.flush();
        QCOMPARE(platform::sendWithFile(pair[0], {"HEAD"}, int(file.handle()), 0, count, kWaits),
                 platform::kFileShort);
    }

    // Also where the range goes first, which no send flag keeps from
    // raising SIGPIPE.
    void gonePeerFailsTheSend_data()
    {
        QTest::addColumn<QList<QByteArray>>("head");
        QTest::newRow("head first") << QList<QByteArray>{"HEAD"};
        QTest::newRow("range alone") << QList<QByteArray>();
    }
    void gonePeerFailsTheSend()
    {
        QFETCH(QList<QByteArray>, head);
        file.write(patterned(600000));
        file.flush();
        ::close(pair[1]);
        pair[1] = -1;
        QCOMPARE(platform::sendWithFile(pair[0], head, int(file.handle()), 0, 600000, kWaits), qint64(-1));
    }

    // A peer that takes nothing: what fits is sent, and the send ends at the
    // first wait for room that brings none, long before its budget is spent.
    void peerTakingNothingCostsOneStall()
    {
        const int room = 64 << 10;
        ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        QCOMPARE(::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK), 0);
        const int count = 8 << 20;
        file.write(patterned(count));
        file.flush();
        const platform::SendWaits budget{10 * waits::kSucceedsMs, 10};
        QElapsedTimer clock;
        clock.start();
        const qint64 sent = platform::sendWithFile(pair[0], {"HEAD"}, int(file.handle()), 0, count, budget);
        QVERIFY2(clock.elapsed() < waits::kSucceedsMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(sent > 4 && sent < 4 + count, qPrintable(QString::number(sent)));
        QVERIFY(receive(pair[1], 4).startsWith("HEAD"));
    }
};

TOVRIN_TEST_MAIN(TestSocketSend)
#include "tst_socketsend.moc"
