#include "platform/dataprotection.h"
#include "common/filemode.h"
#include "common/testmain.h"

#include <QFile>
#include <QStandardPaths>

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
        QTest::newRow("binary") << QByteArray("\0\xff\x01 quote' end", 15);
    }
    void roundTrip()
    {
        QFETCH(QByteArray, plain);
        const QByteArray sealed = protectData(plain);
        QVERIFY(isProtectedData(sealed));
        if (!plain.isEmpty())
            QVERIFY(!sealed.contains(plain));
        QByteArray opened;
        QVERIFY(unprotectData(sealed, &opened));
        QCOMPARE(opened, plain);
    }

    void sealingTwiceDiffers()
    {
        QVERIFY(protectData("secret") != protectData("secret"));
    }

    void keyFileIsPrivate()
    {
        protectData("x");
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
        raw[14] = raw[14] ^ 0x01;
        QTest::newRow("flipped bit") << prefix + raw.toBase64();
        QTest::newRow("truncated") << good.left(good.size() - 8);
        QTest::newRow("prefix only") << prefix;
        QTest::newRow("not base64") << prefix + "!!!!";
    }
    void damagedValueFails()
    {
        QFETCH(QByteArray, stored);
        QByteArray out = "unchanged";
        QVERIFY(!unprotectData(stored, &out));
        QCOMPARE(out, QByteArray("unchanged"));
    }

    // Another user's (or a lost) key cannot open what was sealed before.
    void newKeyCannotOpenOldValue()
    {
        const QByteArray sealed = protectData("secret-token");
        QVERIFY(QFile::remove(keyFile()));
        QByteArray out;
        QVERIFY(!unprotectData(sealed, &out));
        QVERIFY(unprotectData(protectData("again"), &out));
        QCOMPARE(out, QByteArray("again"));
    }

    void damagedKeyFileIsReplaced()
    {
        QFile key(keyFile());
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write("short");
        key.close();
        QByteArray out;
        QVERIFY(unprotectData(protectData("secret"), &out));
        QCOMPARE(out, QByteArray("secret"));
        QCOMPARE(QFileInfo(keyFile()).size(), qint64(32));
    }
};

TOVRIN_TEST_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
