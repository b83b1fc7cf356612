#include "file/listing-pages.h"
#include "common/testmain.h"

namespace {

const int kPage = 3;

std::vector<ListFilesInfo> page(int count, int from = 0)
{
    std::vector<ListFilesInfo> entries;
    for (int i = 0; i < count; ++i) {
        ListFilesInfo entry;
        entry.name = QStringLiteral("f%1").arg(from + i);
        entries.push_back(entry);
    }
    return entries;
}

} // namespace

class TestListingPages : public QObject
{
    Q_OBJECT
private slots:
    // Pages are asked for while they come full under one version of the
    // folder, at most ten; the listing is whole once a page came short and
    // the folder's total is all there.
    void joinsPagesOfOneVersion_data()
    {
        QTest::addColumn<QList<int>>("sizes"); // entries of each page the server sends
        QTest::addColumn<QStringList>("versions"); // of each page
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("asked"); // pages asked for
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("entries");
        QTest::newRow("one short page") << QList<int>{2} << QStringList{"v"} << 2 << 1 << true << 2;
        QTest::newRow("empty folder") << QList<int>{0} << QStringList{"v"} << 0 << 1 << true << 0;
        QTest::newRow("full, then short") << QList<int>{3, 1} << QStringList{"v", "v"} << 4 << 2 << true << 4;
        QTest::newRow("exactly full, then empty") << QList<int>{3, 0} << QStringList{"v", "v"} << 3 << 2 << true << 3;
        QTest::newRow("the folder changed between pages")
            << QList<int>{3, 1} << QStringList{"v", "w"} << 4 << 2 << false << 3;
        QTest::newRow("a full page without a version") << QList<int>{3} << QStringList{""} << 5 << 1 << false << 3;
        QTest::newRow("short page, total larger") << QList<int>{2} << QStringList{"v"} << 9 << 1 << false << 2;
        QTest::newRow("ten full pages") << QList<int>{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}
                                        << QStringList{"v", "v", "v", "v", "v", "v", "v", "v", "v", "v"} << 30 << 10
                                        << false << 30;
    }
    void joinsPagesOfOneVersion()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QStringList, versions);
        QFETCH(int, total);
        QFETCH(int, asked);
        QFETCH(bool, whole);
        QFETCH(int, entries);
        ListingPages pages(kPage);
        int sent = 0;
        int served = 0;
        bool more = true;
        while (more && served < sizes.size()) {
            QCOMPARE(pages.nextPage(), served);
            more = pages.add(page(sizes.at(served), sent), total, versions.at(served));
            sent += sizes.at(served);
            ++served;
        }
        QVERIFY(!more);
        QCOMPARE(served, asked);
        QVERIFY(pages.listing().listed);
        QCOMPARE(pages.listing().whole, whole);
        QCOMPARE(int(pages.listing().entries.size()), entries);
        QCOMPARE(ListingPages::mostEntries(kPage), 30);
    }
};

TOVRIN_TEST_MAIN(TestListingPages)
#include "tst_listingpages.moc"
