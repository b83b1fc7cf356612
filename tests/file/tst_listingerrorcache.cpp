/*
 * Checks a cache of folder-listing failures keyed by path, each stored with a time in seconds, a
 * message and a code. It covers how long each code holds, how lookupNearest walks up to the
 * nearest stored folder, what purge drops, and which message each code maps to. Each slot builds
 * its own ListingErrorCache and passes every time explicitly to store, lookup, lookupNearest and
 * purge, so a row's outcome follows from the gaps between those times.
 */
#include "file/listing-error-cache.h"
#include "common/testmain.h"

class TestListingErrorCache : public QObject
{
    Q_OBJECT
private slots:
    // Each pair of rows brackets one code's lifetime by a second on either side, so a lifetime
    // moved by one second fails a row.
    void lifetimes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("holds");
        QTest::newRow("not found, 10 s") << int(LISTING_NOT_FOUND) << 10 << true;
        QTest::newRow("not found, 11 s") << int(LISTING_NOT_FOUND) << 11 << false;
        QTest::newRow("failed, 10 s") << int(LISTING_FAILED) << 10 << true;
        QTest::newRow("failed, 11 s") << int(LISTING_FAILED) << 11 << false;
        QTest::newRow("no access, 2 s") << int(LISTING_NO_ACCESS) << 2 << true;
        QTest::newRow("no access, 3 s") << int(LISTING_NO_ACCESS) << 3 << false;
    }

    void lifetimes()
    {
        QFETCH(int, code);
        QFETCH(int, age);
        QFETCH(bool, holds);
        ListingErrorCache cache;
        cache.store("lib/a", {1000, ListingErrorCache::messageFor(code), code});
        ListingErrorEntry entry;
        QCOMPARE(cache.lookup("lib/a", 1000 + age, &entry), holds);
        if (holds) {
            QCOMPARE(entry.code, code);
            QCOMPARE(entry.message, ListingErrorCache::messageFor(code));
        }
        // An expired entry is gone, also for a later lookup at an earlier time.
        QCOMPARE(cache.lookup("lib/a", 1000, &entry), holds);
    }

    // The failure of a folder holds for every folder below it; the nearest
    // one that still holds answers.
    void lookupNearest_data()
    {
        QTest::addColumn<QStringList>("stored"); // key:code:age
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("code");
        QTest::newRow("the folder itself") << QStringList{"lib/a/b:1:0"} << "lib/a/b" << 1;
        QTest::newRow("a folder above") << QStringList{"lib/a:100:0"} << "lib/a/b/c" << 100;
        QTest::newRow("the library's root") << QStringList{"lib/:1:0"} << "lib/a/b" << 1;
        QTest::newRow("the nearest of two") << QStringList{"lib/a:1:0", "lib/a/b:100:0"} << "lib/a/b/c" << 100;
        // lib/a/b covers lib/a/b/c but not lib/a/bc: a folder above must end where a '/' follows
        // in the key.
        QTest::newRow("a sibling that begins alike") << QStringList{"lib/a/b:1:0"} << "lib/a/bc" << 0;
        QTest::newRow("a folder below") << QStringList{"lib/a/b/c:1:0"} << "lib/a/b" << 0;
        QTest::newRow("another library") << QStringList{"li/:1:0"} << "lib/a" << 0;
        // The entry of code 2 was stored 3 s before the lookup and no longer holds, so the one
        // above it answers with 1.
        QTest::newRow("the nearer one expired") << QStringList{"lib/a:1:0", "lib/a/b:2:3"} << "lib/a/b/c" << 1;
    }

    void lookupNearest()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, key);
        QFETCH(int, code);
        ListingErrorCache cache;
        for (const QString &entry : stored) {
            const QStringList parts = entry.split(':');
            // A row's age becomes a store time of 1000 minus age, so the lookup at 1000 sees
            // exactly that age; keys must hold no ':' or this split misreads them.
            cache.store(parts.at(0), {1000 - parts.at(2).toInt(), QString(), parts.at(1).toInt()});
        }
        ListingErrorEntry found;
        // A code of 0 stands for no answer, so on a miss found.code must still read 0.
        QCOMPARE(cache.lookupNearest(key, 1000, &found), code != 0);
        QCOMPARE(found.code, code);
    }

    void purgeDropsOnlyOldEntries()
    {
        ListingErrorCache cache;
        cache.store("old", {100, QString(), LISTING_FAILED});
        cache.store("young", {105, QString(), LISTING_NO_ACCESS});
        // At 111 the failed entry is 11 s old and goes; the no-access one is 6 s old, past its own
        // 2 s lifetime, yet stays, so purge does not drop by each code's lifetime.
        cache.purge(111);
        ListingErrorEntry entry;
        // Each lookup runs at the entry's own store time, so a miss can come only from the purge.
        QVERIFY(!cache.lookup("old", 100, &entry));
        QVERIFY(cache.lookup("young", 105, &entry));
    }

    void messages()
    {
        QCOMPARE(ListingErrorCache::messageFor(LISTING_OK), QString());
        QCOMPARE(ListingErrorCache::messageFor(LISTING_NOT_FOUND), QString("Folder does not exist"));
        QCOMPARE(ListingErrorCache::messageFor(LISTING_NO_ACCESS), QString("No access"));
        QCOMPARE(ListingErrorCache::messageFor(LISTING_FAILED), QString("The request failed"));
    }
};

TOVRIN_TEST_MAIN(TestListingErrorCache)
#include "tst_listingerrorcache.moc"
