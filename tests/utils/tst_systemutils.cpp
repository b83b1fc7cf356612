/*
 * Checks the system helpers where they must fall back or adapt. OS version lookup fails and
 * reports 5.1.0. High-DPI setup reads and writes Qt's scale variables. The user name comes back as
 * Base64 of UTF-16, and free disk space is compared with QStorageInfo. The high-DPI rows depend on
 * the offscreen screen's 100 DPI and clear the process-wide scale variables before and after each
 * row.
 */
#include "common/testmain.h"
#include "common/warning-log.h"
#include "utils/system-utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QStorageInfo>

namespace {

const char *const kScaleVariables[] = {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                       "QT_AUTO_SCREEN_SCALE_FACTOR"};

} // namespace

class TestSystemUtils : public QObject
{
    Q_OBJECT

private slots:
    void unknownOsVersionWarnsOnce()
    {
        WarningLog log;
        // Starting at -1 shows that the function overwrote each out value.
        int major = -1, minor = -1, servicePack = -1;
        getOsVersion(&major, &minor, &servicePack);
        const bool anyCheck = isWindowsVersionOrGreater(0, 0, 0) || isWin7OrLater() || isWin8OrLater()
                              || isWindows10OrGreater() || isVistaOrLater() || isVersionOrLater(6, 1, 0);
        // Null out pointers must be accepted, and this second lookup must not warn again.
        getOsVersion(nullptr, nullptr, nullptr);

        QCOMPARE(major, 5);
        QCOMPARE(minor, 1);
        QCOMPARE(servicePack, 0);
        // With the lookup failed, even the check against version 0.0.0 reports false, so every
        // check is false.
        QVERIFY(!anyCheck);
        QVERIFY(isOsVersionLoaded());
        // Many calls and checks, one warning: the failure is logged once.
        QCOMPARE(log.lines.size(), 1);
        QVERIFY(log.lines[0].endsWith("failed to get OS version."));
    }

    void highDpiScaling_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("screenFactors");
        QTest::newRow("scale factor set") << QByteArray("QT_SCALE_FACTOR") << QByteArray("2") << true
                                          << QByteArray();
        QTest::newRow("screen factors set") << QByteArray("QT_SCREEN_SCALE_FACTORS") << QByteArray("1.5")
                                            << true << QByteArray("1.5");
        QTest::newRow("auto factor set") << QByteArray("QT_AUTO_SCREEN_SCALE_FACTOR") << QByteArray("1")
                                         << true << QByteArray();
        // An empty variable counts as unset. The offscreen screen reports
        // 100 DPI: 100 / 96 with six significant digits.
        QTest::newRow("empty variable") << QByteArray("QT_SCALE_FACTOR") << QByteArray("") << true
                                        << QByteArray("1.04167");
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << true << QByteArray("1.04167");
    }

    void highDpiScaling()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, screenFactors);
        QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), 100.0);
        // The variables are process-wide, so each row starts with all three unset.
        for (const char *name : kScaleVariables)
            qunsetenv(name);
        if (!variable.isEmpty())
            qputenv(variable.constData(), value);
        QTEST(setupHighDpiScaling(), "result");
        QCOMPARE(qgetenv("QT_SCREEN_SCALE_FACTORS"), screenFactors);
        for (const char *name : kScaleVariables) {
            // Apart from QT_SCREEN_SCALE_FACTORS, which the function may write, each variable must
            // stay exactly as the row set it; all are unset again for the next row.
            if (name != QByteArrayLiteral("QT_SCREEN_SCALE_FACTORS"))
                QCOMPARE(qgetenv(name), name == variable ? value : QByteArray());
            qunsetenv(name);
        }
    }

    void userNameIsBase64OfUtf16()
    {
        // A file just created in the home folder is owned by the running user, giving a name to
        // compare against.
        QFile probe(QDir::home().filePath("owner-probe"));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        probe.close();
        const QByteArray utf16 = QByteArray::fromBase64(userNameBase64("fallback"));
        // UTF-16 takes two bytes per code unit, so the unit count is half the byte count.
        const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData()),
                                                utf16.size() / 2);
        QCOMPARE(name, QFileInfo(probe.fileName()).owner());
        // For that name the exact encoded output is pinned as well.
        if (name == "root")
            QCOMPARE(userNameBase64("fallback"), QByteArray("cgBvAG8AdAA="));
    }

    void diskFreeBytes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("askedPath"); // empty: the query must fail
        // An empty path must be answered for the root folder.
        QTest::newRow("empty is the root") << "" << "/";
        QTest::newRow("home folder") << QDir::homePath() << QDir::homePath();
        QTest::newRow("missing relative") << "zzz" << "";
        QTest::newRow("missing absolute") << "/no/such/folder" << "";
    }

    void diskFreeBytes()
    {
        QFETCH(QString, path);
        QFETCH(QString, askedPath);
        const qint64 free = ::diskFreeBytes(path);
        if (askedPath.isEmpty()) {
            // A failed query must return exactly this fixed value.
            QCOMPARE(free, Q_INT64_C(21990232555520));
            return;
        }
        const qint64 expected = QStorageInfo(askedPath).bytesAvailable();
        QVERIFY(free >= 0);
        // Free space can change between the two calls, so a gap under 64 MiB (64 << 20 bytes)
        // passes.
        QVERIFY2(qAbs(free - expected) < (qint64(64) << 20), qPrintable(QString::number(free)));
    }
};

TOVRIN_TEST_MAIN(TestSystemUtils)
#include "tst_systemutils.moc"
