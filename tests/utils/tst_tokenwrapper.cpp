/*
 * Tests that ServerSecrets reads aesKey and authSecret from the ini file named by
 * TOVRIN_SERVER_CONFIG and keeps them until reload. It also tests that encryptForServer wraps text
 * in a form the server can decrypt. init writes a fresh server.ini before each test and switches
 * to it through useConfig. Wrapped output is checked by decrypting it with libcrypto's AES-256-ECB
 * and the test key. The plaintext is then split into a 14-digit time stamp, the UTF-8 text and an
 * 11-character alphanumeric tail.
 */
#include "common/openssl-aes.h"
#include "common/testmain.h"
#include "common/warning-log.h"
#include "utils/server-secrets.h"
#include "utils/token-wrapper.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// 32 bytes long, the key size AES-256 needs; the short-key row cuts it to 31.
const QByteArray kTestKey("Tq9+vX2mLw7Rb4Zk1Yp8Hn3Jc6Fd0Gs5");
const QString kTestSecret("t3stsecretvalue42");

} // namespace

class TestTokenWrapper : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // Returns an empty path when the file cannot be opened; Truncate lets a test overwrite the
    // file init wrote.
    QString writeConfig(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(content);
        return path;
    }
    void useConfig(const QString &path)
    {
        qputenv("TOVRIN_SERVER_CONFIG", path.toUtf8());
        // After reload the accessors read the newly named file, as fileIsReadOnce shows.
        ServerSecrets::reload();
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // secretsComeFromTheConfiguredFile expects no problem reported, so the ';' line must be
        // skipped as a comment.
        const QString path = writeConfig("server.ini", "; shared with the test server\n"
                                                       "aesKey=" + kTestKey + "\n"
                                                       "authSecret=" + kTestSecret.toUtf8() + "\n");
        QVERIFY(!path.isEmpty());
        useConfig(path);
    }
    void cleanupTestCase() { qunsetenv("TOVRIN_SERVER_CONFIG"); }

    void secretsComeFromTheConfiguredFile()
    {
        QCOMPARE(ServerSecrets::aesKey(), kTestKey);
        QCOMPARE(ServerSecrets::authSecret(), kTestSecret);
        QCOMPARE(ServerSecrets::problem(), QString());
    }

    // Once per process, not once per request.
    void fileIsReadOnce()
    {
        QCOMPARE(ServerSecrets::aesKey(), kTestKey);
        // A lowercased key differs from the cached one, so reading it back tells whether the file
        // was reread.
        writeConfig("server.ini", "aesKey=" + kTestKey.toLower() + "\nauthSecret=changed\n");
        QCOMPARE(ServerSecrets::aesKey(), kTestKey);
        QCOMPARE(ServerSecrets::authSecret(), kTestSecret);
        ServerSecrets::reload();
        QCOMPARE(ServerSecrets::aesKey(), kTestKey.toLower());
    }

    void defaultFileLiesBesideTheExecutable()
    {
        qunsetenv("TOVRIN_SERVER_CONFIG");
        // With the variable unset, the path is server.ini in the executable's folder.
        QCOMPARE(ServerSecrets::configPath(),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/server.ini"));
    }

    void missingFileGivesEmptyValuesAndAWarning()
    {
        const QString missing = m_dir.filePath("absent.ini");
        // The log starts after the switch, so the warning naming the path must come when a value
        // is read.
        useConfig(missing);
        WarningLog log;
        QVERIFY(ServerSecrets::aesKey().isEmpty());
        QVERIFY(ServerSecrets::authSecret().isEmpty());
        const QString warnings = log.lines.join(QLatin1Char('\n'));
        QVERIFY2(warnings.contains(missing), qPrintable(warnings));
        QVERIFY(ServerSecrets::problem().contains(missing));
        // Without a key encryptForServer returns empty text.
        QVERIFY(encryptForServer(QStringLiteral("token")).isEmpty());
    }

    // No built-in fallback, and the warnings never carry the values that are there.
    void incompleteFileFailsWithoutShowingValues_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("keyUsable");
        QTest::addColumn<bool>("secretPresent");
        QTest::newRow("no secret") << QByteArray("aesKey=" + kTestKey + "\n") << true << false;
        QTest::newRow("no key") << QByteArray("authSecret=" + kTestSecret.toUtf8() + "\n") << false
                                << true;
        // 31 bytes is one short of an AES-256 key, so this key is present but unusable.
        QTest::newRow("short key") << QByteArray("aesKey=" + kTestKey.left(31) + "\nauthSecret="
                                                 + kTestSecret.toUtf8() + "\n")
                                   << false << true;
    }
    void incompleteFileFailsWithoutShowingValues()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, keyUsable);
        QFETCH(bool, secretPresent);
        useConfig(writeConfig("partial.ini", content));
        WarningLog log;
        QCOMPARE(ServerSecrets::authSecret().isEmpty(), !secretPresent);
        // The "no secret" row still wraps, so only a usable key decides whether the result is
        // non-empty.
        QCOMPARE(encryptForServer(QStringLiteral("token")).isEmpty(), !keyUsable);
        QVERIFY2(!log.lines.isEmpty(), "a missing value must be reported");
        QVERIFY(!ServerSecrets::problem().isEmpty());
        // allMessages is scanned for the 31-byte key prefix, which matches both full and short
        // keys, and for the secret.
        const QString logged = log.allMessages.join(QLatin1Char('\n'));
        QVERIFY2(!logged.contains(kTestKey.left(31)), qPrintable(logged));
        QVERIFY2(!logged.contains(kTestSecret), qPrintable(logged));
    }

    void serverDecryptsTimeTextAndTail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        // Plaintext is 14 + text bytes + 11, padded by PKCS#7 to the next multiple of 16 and
        // Base64-encoded: empty gives 25 → 32 → 44; 7 gives 32, a full block added → 48 → 64; 40
        // gives 65 → 80 → 108.
        QTest::newRow("empty") << QString() << 44;
        QTest::newRow("seven characters") << "abcdefg" << 64;
        QTest::newRow("40-character token") << QString(40, QLatin1Char('f')) << 108;
        // 4 characters but 8 UTF-8 bytes: L = 33 needs three blocks.
        QTest::newRow("utf-8 counts bytes") << QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")
                                            << 64;
        // "päss w日rd" is 12 UTF-8 bytes: 37 → 48 → 64.
        QTest::newRow("password with blanks") << QString::fromUtf8("p\xc3\xa4ss w\xe6\x97\xa5rd")
                                              << 64;
    }
    void serverDecryptsTimeTextAndTail()
    {
        QFETCH(QString, text);
        QFETCH(int, length);
        const QDateTime before = QDateTime::currentDateTime();
        const QString wrapped = encryptForServer(text);
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(wrapped.size(), length);
        QVERIFY(QRegularExpression("^[A-Za-z0-9+/]+=*$").match(wrapped).hasMatch());

        // The server's side: libcrypto's AES-256-ECB, PKCS#7 removed.
        const QByteArray plain = opensslAes(EVP_aes_256_ecb(), false,
                                            QByteArray::fromBase64(wrapped.toLatin1()), kTestKey,
                                            QByteArray(), true);
        const QByteArray textBytes = text.toUtf8();
        // Layout after padding is removed: 14-digit stamp, the text's UTF-8 bytes, 11-character
        // tail.
        QCOMPARE(plain.size(), 14 + textBytes.size() + 11);
        const QByteArray stamp = plain.left(14);
        QVERIFY2(QRegularExpression("^[0-9]{14}$").match(QString::fromLatin1(stamp)).hasMatch(),
                 stamp.constData());
        const QDateTime time = QDateTime::fromString(QString::fromLatin1(stamp), "yyyyMMddhhmmss");
        QVERIFY(time.isValid());
        // The stamp has no milliseconds and is read as local time like before and after, so whole
        // seconds are compared.
        QVERIFY(time.toSecsSinceEpoch() >= before.toSecsSinceEpoch());
        QVERIFY(time.toSecsSinceEpoch() <= after.toSecsSinceEpoch());
        QCOMPARE(plain.mid(14, textBytes.size()), textBytes);
        const QByteArray tail = plain.right(11);
        QVERIFY2(QRegularExpression("^[A-Za-z0-9]{11}$").match(QString::fromLatin1(tail)).hasMatch(),
                 tail.constData());
    }

    void twoWrapsInOneMillisecondDiffer()
    {
        QString first, second;
        qint64 start, end;
        // Retries until both wraps fall in one millisecond, so their difference cannot come from
        // the clock.
        do {
            start = QDateTime::currentMSecsSinceEpoch();
            first = encryptForServer(QStringLiteral("same token"));
            second = encryptForServer(QStringLiteral("same token"));
            end = QDateTime::currentMSecsSinceEpoch();
        } while (start != end);
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
    }
};

TOVRIN_TEST_MAIN(TestTokenWrapper)
#include "tst_tokenwrapper.moc"
