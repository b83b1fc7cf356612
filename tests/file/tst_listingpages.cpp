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

    // Whether one page leaves entries of the folder out: as the server says
    // (has_more, or a total above what came); a bare array, whose has_more
    // is set and whose total is what came, says nothing, and is cut only
    // where it filled the page.
    void pageIsCut_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<bool>("cut");
        QTest::newRow("has_more") << 3 << 5 << true << true;
        QTest::newRow("has_more, no total") << 3 << 0 << true << true;
        QTest::newRow("has_more, a short page") << 2 << 0 << true << true;
        QTest::newRow("no more, a full page") << 3 << 3 << false << false;
        QTest::newRow("no more, a short page") << 2 << 2 << false << false;
        QTest::newRow("a total above what came") << 3 << 4 << false << true;
        QTest::newRow("an empty folder") << 0 << 0 << false << false;
        QTest::newRow("a bare array, full") << 3 << 3 << true << true;
        QTest::newRow("a bare array, short") << 2 << 2 << true << false;
        QTest::newRow("a bare array, empty") << 0 << 0 << true << false;
    }
    void pageIsCut()
    {
        QFETCH(int, sent);
        QFETCH(int, total);
        QFETCH(bool, hasMore);
        QFETCH(bool, cut);
        QCOMPARE(ListingPages::pageIsCut(sent, total, hasMore, kPage), cut);
    }
};

TOVRIN_TEST_MAIN(TestListingPages)
#include "tst_listingpages.moc"
