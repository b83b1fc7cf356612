// The record of the local copies that the client stamped: it outlives the
// program, a rename or removal reaches the item and what lies under it and
// nothing else whatever its name holds, and a store that cannot be used
// reads as one without records.

#include "common/testmain.h"
#include "common/warning-log.h"
#include "file/stamp-store.h"
#include "mgr/configmsg.h"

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
