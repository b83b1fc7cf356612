// The record of the local copies that the client stamped: it outlives the
// program, a rename or removal reaches the item and what lies under it and
// nothing else whatever its name holds, and a store that cannot be used
// reads as one without records.

#include "common/sqlitefile.h"
#include "common/testmain.h"
#include "common/warning-log.h"
#include "file/stamp-store.h"
#include "mgr/configmsg.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const qint64 T = 1600000000;

FileFingerprint printOf(qint64 n)
{
    FileFingerprint print;
    print.device = 2049;
    print.inode = 1000 + n;
    print.size = n;
    print.modifiedNs = (T + n) * 1000000000 + 123;
    return print;
}

// The server time recorded for each path; -1 where there is no record.
QList<qint64> recorded(const QStringList &paths)
{
    QList<qint64> times;
    for (const QString &path : paths) {
        StampRecord record;
        times << (StampStore::instance()->lookup(path, &record) ? record.serverMtime : -1);
    }
    return times;
}

} // namespace

class TestStampStore : public QObject
{
    Q_OBJECT

    QString storePath() const { return configMsg::instance()->configDir() + "/stamps.db"; }

private slots:
    void initTestCase() { QVERIFY(configMsg::instance()->initDirsAndDb()); }

    void recordsOutliveTheStore()
    {
        StampStore *stamps = StampStore::instance();
        const QString path = QDir::homePath() + "/cache/lib/a.txt";
        QVERIFY(stamps->record(path, printOf(1), T));
        QVERIFY(stamps->record(path, printOf(2), T + 2)); // a later transfer's
        stamps->close();
        StampRecord record;
        QVERIFY(stamps->lookup(QDir::homePath() + "/cache//lib/./a.txt", &record));
        QVERIFY(record.print == printOf(2));
        QCOMPARE(record.serverMtime, T + 2);
        QVERIFY(!stamps->lookup(path + ".bak", &record));
    }

    void renameAndForgetReachTheItemAndWhatLiesUnderIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "a";
        QTest::newRow("percent") << "50%";
        QTest::newRow("underscore") << "a_b";
        QTest::newRow("quote") << "it's";
        QTest::newRow("glob") << "[x]*?";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("chinese") << QString::fromUtf8("中文");
        QTest::newRow("beyond the basic plane") << QString::fromUtf8("\xF0\x9F\x93\x81");
    }

    void renameAndForgetReachTheItemAndWhatLiesUnderIt()
    {
        QFETCH(QString, name);
        const QString root = QDir::homePath() + "/cache/" + QTest::currentDataTag() + "/";
        const QStringList item = {root + name, root + name + "/x", root + name + "/y/z"};
        const QStringList renamed = {root + "new", root + "new/x", root + "new/y/z"};
        const QStringList others = {root + name + "0", root + name + ".txt", root + name + " b", root + name + "b",
                                    root + "other/" + name, root + name.left(name.size() - 1)};
        qint64 n = 0;
        for (const QString &path : item + others) {
            QVERIFY(StampStore::instance()->record(path, printOf(n), T + n));
            ++n;
        }
        const QList<qint64> itemTimes = {T, T + 1, T + 2};
        QList<qint64> otherTimes;
        for (int i = 0; i < others.size(); ++i)
            otherTimes << T + 3 + i;

        StampStore::instance()->rename(root + name, root + "new");
        QCOMPARE(recorded(renamed), itemTimes);
        QCOMPARE(recorded(item), (QList<qint64>{-1, -1, -1}));
        QCOMPARE(recorded(others), otherTimes);
        StampStore::instance()->forget(root + "new/");
        QCOMPARE(recorded(renamed), (QList<qint64>{-1, -1, -1}));
        QCOMPARE(recorded(others), otherTimes);
    }

    void forgettingManyDropsEachAndWhatLiesUnderIt()
    {
        const QString root = QDir::homePath() + "/cache/many/";
        const QStringList gone = {root + "a", root + "a/x", root + "b&c", root + "d/e"};
        const QStringList kept = {root + "a0", root + "b", root + "d", root + "f"};
        qint64 n = 0;
        for (const QString &path : gone + kept) {
            QVERIFY(StampStore::instance()->record(path, printOf(n), T + n));
            ++n;
        }
        StampStore::instance()->forget(QStringList{root + "a", root + "b&c", root + "d/e", root + "missing"});
        QCOMPARE(recorded(gone), (QList<qint64>{-1, -1, -1, -1}));
        QCOMPARE(recorded(kept), (QList<qint64>{T + 4, T + 5, T + 6, T + 7}));
        StampStore::instance()->forget(QStringList());
        QCOMPARE(recorded(kept), (QList<qint64>{T + 4, T + 5, T + 6, T + 7}));
    }

    // Only where the file system keeps whole seconds and the stamp's second
    // (two on vfat) is not over can a later save leave the same fingerprint.
    void timesMayHideASave_data()
    {
        QTest::addColumn<qint64>("leftNs"); // the write time as the transfer left the file
        QTest::addColumn<qint64>("stampedNs");
        QTest::addColumn<qint64>("nowNs");
        QTest::addColumn<bool>("mayHide");
        const qint64 s = 1000000000;
        QTest::newRow("whole seconds, within the stamp's two") << 99 * s << 100 * s << 101 * s + 999 << true;
        QTest::newRow("whole seconds, stamp still to come") << 99 * s << 100 * s << 50 * s << true;
        QTest::newRow("whole seconds, two seconds on") << 99 * s << 100 * s << 102 * s << false;
        QTest::newRow("left with a part of a second") << 99 * s + 7 << 100 * s << 100 * s << false;
        QTest::newRow("stamped with a part of a second") << 99 * s << 100 * s + 7 << 100 * s << false;
    }

    void timesMayHideASave()
    {
        QFETCH(qint64, leftNs);
        QFETCH(qint64, stampedNs);
        QFETCH(qint64, nowNs);
        QFETCH(bool, mayHide);
        FileFingerprint left = printOf(1);
        left.modifiedNs = leftNs;
        FileFingerprint stamped = printOf(1);
        stamped.modifiedNs = stampedNs;
        QCOMPARE(StampStore::timesMayHideASave(left, stamped, nowNs), mayHide);
    }

    // A record that keeps the content's digest: the copy is unchanged only
    // with that content behind its fingerprint. Read once the stamp's second
    // is over, an unchanged copy needs no digest any more; before, it keeps it.
    // A stamp well ahead of the clock (a server clock that runs ahead) is
    // one that no save can have met yet: the times answer, nothing is read,
    // and the digest stays for when its second comes.
    void contentDecidesBehindTheTimes_data()
    {
        QTest::addColumn<bool>("sameContent");
        QTest::addColumn<qint64>("stampFromNow"); // seconds
        QTest::addColumn<bool>("unchanged");
        QTest::addColumn<bool>("digestKept");
        QTest::newRow("same content, second near") << true << qint64(20) << true << true;
        QTest::newRow("same content, second over") << true << qint64(-60) << true << false;
        QTest::newRow("other content, second near") << false << qint64(20) << false << true;
        QTest::newRow("other content, second over") << false << qint64(-60) << false << true;
        QTest::newRow("same content, second an hour ahead") << true << qint64(3600) << true << true;
        QTest::newRow("other content, second an hour ahead") << false << qint64(3600) << true << true;
    }

    void contentDecidesBehindTheTimes()
    {
        QFETCH(bool, sameContent);
        QFETCH(qint64, stampFromNow);
        QFETCH(bool, unchanged);
        QFETCH(bool, digestKept);
        StampStore *stamps = StampStore::instance();
        const QString path = QDir::homePath() + "/cache/lib/" + QTest::currentDataTag() + ".txt";
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("as sent"), qint64(7));
        file.close();
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {time_t(QDateTime::currentSecsSinceEpoch() + stampFromNow), 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        const QString digest =
            QCryptographicHash::hash(sameContent ? "as sent" : "as kept", QCryptographicHash::Sha1).toHex();
        QCOMPARE(StampStore::contentDigest(path) == digest, sameContent);
        QVERIFY(stamps->record(path, FileFingerprint::of(path), T, digest));

        for (int look = 0; look < 2; ++look) {
            StampRecord record;
            QVERIFY(stamps->lookup(path, &record));
            QCOMPARE(stamps->isUnchanged(path, record), unchanged);
        }
        StampRecord record;
        QVERIFY(stamps->lookup(path, &record));
        QCOMPARE(!record.digest.isEmpty(), digestKept);
        QVERIFY(record.print == FileFingerprint::of(path));
    }

    // Records that an older build left waiting for a digest (which could be
    // left for good) are dropped when the store opens: their copies read as
    // changed, as ones without a record do.
    void placeholdersOfOlderBuildsAreDropped()
    {
        StampStore *stamps = StampStore::instance();
        const QString path = QDir::homePath() + "/cache/lib/waiting.txt";
        QVERIFY(stamps->record(path, printOf(1), T, "to come 0a1b2c3d"));
        QVERIFY(stamps->record(path + ".kept", printOf(2), T, QString(40, QLatin1Char('b'))));
        stamps->close();
        QCOMPARE(recorded({path, path + ".kept"}), QList<qint64>({-1, T}));
    }

    // A store of the layout before records kept digests: its records stay,
    // and new ones keep their digests.
    void storeWithoutDigestsIsKept()
    {
        StampStore *stamps = StampStore::instance();
        stamps->close();
        QVERIFY(!QFile::exists(storePath()) || QFile::remove(storePath()));
        const QString path = QDir::homePath() + "/cache/lib/old.txt";
        {
            testenv::SqliteFile old(storePath());
            QVERIFY(old.exec("CREATE TABLE stamps (path TEXT PRIMARY KEY, device INTEGER, inode INTEGER, "
                             "size INTEGER, modified_ns INTEGER, server_mtime INTEGER)"));
            QVERIFY(old.exec(QString("INSERT INTO stamps VALUES ('%1', 2049, 1001, 1, %2, %3)")
                                 .arg(path)
                                 .arg(printOf(1).modifiedNs)
                                 .arg(T)));
        }
        StampRecord record;
        QVERIFY(stamps->lookup(path, &record));
        QVERIFY(record.print == printOf(1));
        QVERIFY(record.digest.isEmpty());
        const QString digest(40, QLatin1Char('a'));
        QVERIFY(stamps->record(path + ".new", printOf(2), T, digest));
        QVERIFY(stamps->lookup(path + ".new", &record));
        QCOMPARE(record.digest, digest);
    }

    // A store file that is no database: nothing is found, nothing is
    // written, the drive goes on, and the log says why once.
    void unusableStoreHasNoRecords()
    {
        StampStore *stamps = StampStore::instance();
        const QString path = QDir::homePath() + "/cache/lib/kept.txt";
        QVERIFY(stamps->record(path, printOf(1), T));
        stamps->close();
        QFile store(storePath());
        QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        store.write(QByteArray(4096, 'x'));
        store.close();
        {
            WarningLog log;
            StampRecord record;
            QVERIFY(!stamps->lookup(path, &record));
            QVERIFY(!stamps->record(path, printOf(1), T));
            stamps->rename(path, path + ".new");
            stamps->carry(path, path + ".copy", true);
            stamps->forget(path);
            QCOMPARE(log.lines.filter("the record of stamped files cannot be opened").size(), 1);
        }
        stamps->close();
        QVERIFY(QFile::remove(storePath()));
        QVERIFY(stamps->record(path, printOf(1), T));
    }
};

TOVRIN_TEST_MAIN(TestStampStore)
#include "tst_stampstore.moc"
