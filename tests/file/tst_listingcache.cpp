// A folder's cached listing looked up by name: the first entry of a name
// answers, also once entries are removed or renamed, and names differ in case.

#include "common/testmain.h"
#include "file/listing-cache.h"

namespace {

ListFilesInfo entry(const QString &name, const QString &tag)
{
    ListFilesInfo made;
    made.name = name;
    made.path = tag;
    return made;
}

// The tag of the entry found under name; empty when there is none.
QString found(ListingCache &cache, const QString &name)
{
    std::vector<ListFilesInfo> out;
    if (cache.lookupNamed("lib", "dir", name, 0, &out) != ListingCache::Found)
        return "no listing";
    return out.empty() ? QString() : out.front().path;
}

} // namespace

class TestListingCache : public QObject
{
    Q_OBJECT

private slots:
    void firstEntryOfANameAnswers()
    {
        ListingCache cache;
        cache.store("lib", "dir",
                    {entry("a.txt", "1"), entry("A.txt", "2"), entry("a.txt", "3"), entry("b|&:\\%.txt", "4")}, 0, -1);
        QCOMPARE(found(cache, "a.txt"), QString("1"));
        QCOMPARE(found(cache, "A.txt"), QString("2"));
        QCOMPARE(found(cache, "b|&:\\%.txt"), QString("4"));
        QCOMPARE(found(cache, "b"), QString());

        QVERIFY(cache.removeEntry("lib", "dir", "a.txt", 1));
        QCOMPARE(found(cache, "a.txt"), QString("3"));
        QVERIFY(cache.renameEntry("lib", "dir", "a.txt", "c.txt", 2));
        QCOMPARE(found(cache, "a.txt"), QString());
        QCOMPARE(found(cache, "c.txt"), QString("3"));
        // Renamed to a name an earlier entry has: that one stays first.
        QVERIFY(cache.renameEntry("lib", "dir", "c.txt", "A.txt", 3));
        QCOMPARE(found(cache, "A.txt"), QString("2"));
        QVERIFY(cache.renameEntry("lib", "dir", "A.txt", "d.txt", 4));
        QCOMPARE(found(cache, "A.txt"), QString("3"));
        QCOMPARE(found(cache, "d.txt"), QString("2"));
        QVERIFY(!cache.removeEntry("lib", "dir", "a.txt", 5));
    }
};

TOVRIN_TEST_MAIN(TestListingCache)
#include "tst_listingcache.moc"
