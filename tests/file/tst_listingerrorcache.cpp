#include "file/listing-error-cache.h"
#include "common/testmain.h"

class TestListingErrorCache : public QObject
{
    Q_OBJECT
private slots:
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

    void purgeDropsOnlyOldEntries()
    {
        ListingErrorCache cache;
        cache.store("old", {100, QString(), LISTING_FAILED});
        cache.store("young", {105, QString(), LISTING_NO_ACCESS});
        cache.purge(111);
        ListingErrorEntry entry;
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
