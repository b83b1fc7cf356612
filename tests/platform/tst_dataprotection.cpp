/*
 * Tests sealing and opening of small secrets with protectData and unprotectData, whose key lives
 * in a 32-byte file under the generic data location. A sealed value is a prefix up to the first
 * ':' followed by base64 data; tests alter that body, delete or damage the key file, and exhaust
 * file descriptors, checking that failures leave the output and the key as they were. One slot
 * starts eight copies of this same executable, each running sealAsChild, to race key creation;
 * parent and children coordinate through marker files in a shared temporary directory.
 */
#include "platform/dataprotection.h"
#include "common/child-process.h"
#include "common/filemode.h"
#include "common/testmain.h"
#include "common/waits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Environment variables through which the parent hands each child its data home, exchange folder
// and number; sealAsChild skips unless the first is set.
const char kChildDataHome[] = "TOVRIN_TEST_SEAL_DATA_HOME";
const char kChildExchange[] = "TOVRIN_TEST_SEAL_EXCHANGE";
const char kChildId[] = "TOVRIN_TEST_SEAL_CHILD";
const int kSealRounds = 30;

// While it lives, every descriptor below a low limit is taken, so opening
// any file fails with EMFILE.
class DescriptorsExhausted
{
public:
    DescriptorsExhausted()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit low = m_saved;
        // The soft limit drops to at most 512, so filling it takes few opens; the saved values are
        // restored on destruction.
        low.rlim_cur = qMin<rlim_t>(m_saved.rlim_cur, 512);
        ::setrlimit(RLIMIT_NOFILE, &low);
        // O_CLOEXEC keeps these descriptors out of any process started meanwhile.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_taken.append(fd);
        // Only EMFILE counts; any other failure leaves exhausted() false and the test fails.
        m_exhausted = errno == EMFILE;
    }
    ~DescriptorsExhausted()
    {
        for (const int fd : qAsConst(m_taken))
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool exhausted() const { return m_exhausted; }

private:
    rlimit m_saved{};
    QVector<int> m_taken;
    bool m_exhausted = false;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDataProtection : public QObject
{
    Q_OBJECT

    static QString keyFile()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + "/tovrin-driver/data.key";
    }

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("token") << QByteArray("0f3c9a1b2d4e5f60718293a4b5c6d7e8f9012345");
        QTest::newRow("empty") << QByteArray();
        // The length is given because the embedded '\0' would otherwise end the data at its first
        // byte.
        QTest::newRow("binary") << QByteArray("\0\xff\x01 quote' end", 15);
    }
    void roundTrip()
    {
        QFETCH(QByteArray, plain);
        const QByteArray sealed = protectData(plain);
        QVERIFY(isProtectedData(sealed));
        // Skipped for empty input, which every byte array contains.
        if (!plain.isEmpty())
            QVERIFY(!sealed.contains(plain));
        QByteArray opened;
        QVERIFY(unprotectData(sealed, &opened));
        QCOMPARE(opened, plain);
    }

    void sealingTwiceDiffers()
    {
        // Sealing the same input twice must give different results, so sealing is not
        // deterministic.
        QVERIFY(protectData("secret") != protectData("secret"));
    }

    void keyFileIsPrivate()
    {
        protectData("x");
        // Key file readable and writable by its owner only, its folder usable by its owner only.
        QCOMPARE(testenv::fileMode(keyFile()), 0600);
        QCOMPARE(testenv::fileMode(QFileInfo(keyFile()).absolutePath()), 0700);
    }

    void plainValueIsNotProtected()
    {
        QByteArray out;
        QVERIFY(!isProtectedData("0f3c9a1b2d4e5f60718293a4b5c6d7e8f9012345"));
        QVERIFY(!unprotectData("0f3c9a1b2d4e5f60718293a4b5c6d7e8f9012345", &out));
    }

    void damagedValueFails_data()
    {
        QTest::addColumn<QByteArray>("stored");
        const QByteArray good = protectData("secret-token");
        const QByteArray prefix = good.left(good.indexOf(':') + 1);
        QByteArray raw = QByteArray::fromBase64(good.mid(prefix.size()));
        // Flips the lowest bit of byte 14 of the decoded body, a change the open must detect.
        raw[14] = raw[14] ^ 0x01;
        QTest::newRow("flipped bit") << prefix + raw.toBase64();
        QTest::newRow("truncated") << good.left(good.size() - 8);
        QTest::newRow("prefix only") << prefix;
        QTest::newRow("not base64") << prefix + "!!!!";
    }
    void damagedValueFails()
    {
        QFETCH(QByteArray, stored);
        // Prefilled so a failed open can be seen to leave the output untouched.
        QByteArray out = "unchanged";
        QVERIFY(!unprotectData(stored, &out));
        QCOMPARE(out, QByteArray("unchanged"));
    }

    // Another user's (or a lost) key cannot open what was sealed before.
    void newKeyCannotOpenOldValue()
    {
        const QByteArray sealed = protectData("secret-token");
        // With the key file gone, the next seal makes a fresh key: the old value no longer opens
        // while a new one does.
        QVERIFY(QFile::remove(keyFile()));
        QByteArray out;
        QVERIFY(!unprotectData(sealed, &out));
        QVERIFY(unprotectData(protectData("again"), &out));
        QCOMPARE(out, QByteArray("again"));
    }

    // A key that cannot be read right now (no descriptor left) is not a
    // missing key: it stays, and what it sealed opens again later.
    void readErrorKeepsTheKey()
    {
        const QByteArray sealed = protectData("secret-token");
        const QByteArray key = readAll(keyFile());
        QCOMPARE(key.size(), 32);
        {
            DescriptorsExhausted exhausted;
            QVERIFY(exhausted.exhausted());
            QByteArray out;
            QVERIFY(!unprotectData(sealed, &out));
            // Without a descriptor, opening fails and sealing returns empty.
            QVERIFY(protectData("other").isEmpty());
        }
        // The key file is unchanged afterwards.
        QCOMPARE(readAll(keyFile()), key);
        QByteArray out;
        QVERIFY(unprotectData(sealed, &out));
        QCOMPARE(out, QByteArray("secret-token"));
    }

    // Copies that make the key at the same moment all end up with one key.
    // Each round, every child seals a value as soon as the round's go file
    // appears, with the key file gone; all must open with the key then in place.
    void copiesMakingTheKeyTogetherShareIt()
    {
        const int children = 8;
        QTemporaryDir exchange;
        QVERIFY(exchange.isValid());
        std::vector<std::unique_ptr<QProcess>> started;
        for (int i = 0; i < children; ++i) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(kChildDataHome, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
            environment.insert(kChildExchange, exchange.path());
            environment.insert(kChildId, QString::number(i));
            started.push_back(std::make_unique<QProcess>());
            started.back()->setProcessEnvironment(environment);
            // Each child runs only the sealAsChild slot of this executable.
            started.back()->start(QCoreApplication::applicationFilePath(), {"sealAsChild"});
            QVERIFY(started.back()->waitForStarted(waits::kSucceedsMs));
        }
        for (int round = 0; round < kSealRounds; ++round) {
            // Removing the key each round makes the children race to create it.
            QFile::remove(keyFile());
            // Creates an empty go file; the temporary QFile closes it when destroyed.
            QFile(QStringLiteral("%1/go-%2").arg(exchange.path()).arg(round)).open(QIODevice::WriteOnly);
            QStringList done;
            QVERIFY(QTest::qWaitFor([&] {
                done = QDir(exchange.path()).entryList({QStringLiteral("done-%1-*").arg(round)}, QDir::Files);
                return done.size() == children;
            }, waits::kSucceedsMs));
            for (const QString &name : qAsConst(done)) {
                QByteArray out;
                // Each value must open with the key now on disk, which holds only if all children
                // sealed with that one key.
                QVERIFY2(unprotectData(readAll(exchange.filePath(name)), &out),
                         qPrintable(QStringLiteral("round %1: %2").arg(round).arg(name)));
                QCOMPARE(out, QByteArray("from a child"));
            }
        }
        for (const auto &child : started) {
            QVERIFY(childprocess::waitForEnd(*child, waits::kSucceedsMs));
            const QString problem = childprocess::endProblem(*child, 0);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }

    // The child's side of copiesMakingTheKeyTogetherShareIt.
    void sealAsChild()
    {
        const QByteArray dataHome = qgetenv(kChildDataHome);
        if (dataHome.isEmpty())
            QSKIP("runs only as a child of copiesMakingTheKeyTogetherShareIt");
        // QStandardPaths takes GenericDataLocation from XDG_DATA_HOME, so the child uses the
        // parent's key file.
        qputenv("XDG_DATA_HOME", dataHome);
        const QString exchange = qEnvironmentVariable(kChildExchange);
        const QString id = qEnvironmentVariable(kChildId);
        for (int round = 0; round < kSealRounds; ++round) {
            const QString go = QStringLiteral("%1/go-%2").arg(exchange).arg(round);
            // Polls every 50 µs, so all children start sealing close together.
            while (!QFile::exists(go))
                QThread::usleep(50);
            const QByteArray sealed = protectData("from a child");
            // Whole before the parent can see it.
            const QString part = QStringLiteral("%1/part-%2-%3").arg(exchange).arg(round).arg(id);
            QFile file(part);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(sealed);
            file.close();
            QVERIFY(QFile::rename(part, QStringLiteral("%1/done-%2-%3").arg(exchange).arg(round).arg(id)));
        }
    }

    void damagedKeyFileIsReplaced()
    {
        QFile key(keyFile());
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Five bytes instead of the 32 a key needs.
        key.write("short");
        key.close();
        QByteArray out;
        QVERIFY(unprotectData(protectData("secret"), &out));
        QCOMPARE(out, QByteArray("secret"));
        // The next use replaces the damaged key with a 32-byte one, and the round trip still
        // works.
        QCOMPARE(QFileInfo(keyFile()).size(), qint64(32));
    }
};

TOVRIN_TEST_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
