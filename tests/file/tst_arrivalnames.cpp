#include "file/arrival-names.h"
#include "common/testmain.h"

namespace {

// "a.txt, D/": a file and a folder.
std::vector<ListFilesInfo> entries(const QString &names)
{
    std::vector<ListFilesInfo> found;
    for (QString name : names.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        ListFilesInfo entry;
        entry.objectType = name.endsWith('/') ? QStringLiteral("dir") : QStringLiteral("file");
        if (name.endsWith('/'))
            name.chop(1);
        entry.name = name;
        found.push_back(entry);
    }
    return found;
}

// Names holding "\\" count as sent, but are left out, as a listing leaves them.
ArrivalNames::Listing listing(const QString &names, bool listed = true, bool whole = true)
{
    ArrivalNames::Listing made;
    made.listed = listed;
    made.whole = whole;
    if (!listed)
        return made;
    for (const ListFilesInfo &entry : entries(names)) {
        ++made.sent;
        if (!entry.name.contains('\\'))
            made.entries.push_back(entry);
    }
    return made;
}

// "X.txt, D/, L.txt!": a server file, a server folder, a local copy alone.
std::vector<ArrivalNames::Item> items(const QString &names)
{
    std::vector<ArrivalNames::Item> found;
    for (QString name : names.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        ArrivalNames::Item item;
        item.onServer = !name.endsWith('!');
        if (!item.onServer)
            name.chop(1);
        item.folder = name.endsWith('/');
        if (item.folder)
            name.chop(1);
        item.name = name;
        found.push_back(item);
    }
    return found;
}

} // namespace

class TestArrivalNames : public QObject
{
    Q_OBJECT
private slots:
    void readsTheNamesBack_data()
    {
        QTest::addColumn<QString>("sources");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after"); // "-" when the listing failed, "+" appended when cut
        QTest::addColumn<QStringList>("names");
        QTest::newRow("free name") << "X.txt" << "a.txt" << "a.txt, X.txt" << QStringList{"X.txt"};
        QTest::newRow("taken name") << "X.txt" << "X.txt" << "X.txt, X (1).txt" << QStringList{"X (1).txt"};
        QTest::newRow("taken twice") << "X.txt" << "X.txt, X (1).txt" << "X.txt, X (1).txt, X (2).txt"
                                     << QStringList{"X (2).txt"};
        QTest::newRow("folder") << "D/" << "D/" << "D/, D (1)/" << QStringList{"D (1)"};
        QTest::newRow("folder with a dot") << "v1.2/" << "v1.2/" << "v1.2/, v1 (1).2/" << QStringList{"v1 (1).2"};
        QTest::newRow("no space before the number") << "X.txt" << "X.txt" << "X.txt, X(1).txt"
                                                    << QStringList{"X(1).txt"};
        QTest::newRow("several, one taken") << "X.txt, Y.txt, D/" << "Y.txt" << "Y.txt, X.txt, Y (1).txt, D/"
                                            << QStringList{"X.txt", "Y (1).txt", "D"};
        QTest::newRow("taken in another case") << "X.txt" << "x.txt" << "x.txt, X.txt" << QStringList{"X.txt"};
        QTest::newRow("another item of its form came too")
            << "X.txt" << "X.txt" << "X.txt, X (1).txt, X (2).txt" << QStringList{""};
        QTest::newRow("a file where a folder was sent") << "D/" << "D/" << "D/, D (1)" << QStringList{""};
        QTest::newRow("nothing new") << "X.txt" << "X.txt" << "X.txt" << QStringList{""};
        QTest::newRow("listing failed") << "X.txt, L.txt!" << "" << "-" << QStringList{"", "L.txt"};
        QTest::newRow("listing cut") << "X.txt" << "" << "X.txt+" << QStringList{""};
        // Another change or client placed an item of its form meanwhile:
        // which one is this item's cannot be told.
        QTest::newRow("its own name and a numbered one both new")
            << "X.txt" << "a.txt" << "a.txt, X.txt, X (1).txt" << QStringList{""};
        QTest::newRow("two sources of one form, both new")
            << "X.txt, X (1).txt" << "a.txt" << "a.txt, X.txt, X (1).txt" << QStringList{"X.txt", "X (1).txt"};
    }
    void readsTheNamesBack()
    {
        QFETCH(QString, sources);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, names);
        const bool cut = after.endsWith('+');
        if (cut)
            after.chop(1);
        const ArrivalNames::Listing afterListing = listing(after, after != "-", !cut);
        QCOMPARE(ArrivalNames::readBack(listing(before), afterListing, items(sources)), names);
    }

    void refusesWhereNamesCannotBeTold_data()
    {
        QTest::addColumn<QString>("sources");
        QTest::addColumn<QString>("before"); // "-": not listed; "+" appended: cut
        QTest::addColumn<QStringList>("local"); // the target's local cache folder
        QTest::addColumn<bool>("refused");
        QTest::newRow("free names") << "X.txt, D/" << "a.txt" << QStringList{} << false;
        QTest::newRow("taken name") << "X.txt" << "X.txt" << QStringList{} << false;
        QTest::newRow("local copy of a server item") << "Y.txt" << "X.txt" << QStringList{"X.txt"} << false;
        QTest::newRow("local copy alone, free name") << "L.txt!" << "X.txt" << QStringList{} << false;
        QTest::newRow("not listed") << "X.txt" << "-" << QStringList{} << true;
        QTest::newRow("cut") << "X.txt" << "a.txt+" << QStringList{} << true;
        QTest::newRow("would reach the limit") << "X.txt, Y.txt" << "a.txt, b.txt" << QStringList{} << true;
        QTest::newRow("would reach the limit with names left out")
            << "X.txt" << "a.txt, b\\c.txt, d\\e.txt" << QStringList{} << true;
        QTest::newRow("a source of a taken one's form") << "X.txt, X (1).txt" << "X.txt" << QStringList{} << true;
        QTest::newRow("same form, nothing taken") << "X.txt, X (1).txt" << "a.txt" << QStringList{} << false;
        QTest::newRow("local item at a free name") << "X.txt" << "a.txt" << QStringList{"X.txt"} << true;
        QTest::newRow("local item at a numbered name") << "X.txt" << "X.txt" << QStringList{"X (1).txt"} << true;
        QTest::newRow("local copy alone, taken on the server") << "X.txt!" << "x.txt" << QStringList{} << true;
        QTest::newRow("local copy alone, taken here") << "L.txt!" << "a.txt" << QStringList{"L.txt"} << true;
        QTest::newRow("local copy alone of a taken one's form")
            << "X.txt, X (1).txt!" << "X.txt" << QStringList{} << true;
    }
    void refusesWhereNamesCannotBeTold()
    {
        QFETCH(QString, sources);
        QFETCH(QString, before);
        QFETCH(QStringList, local);
        QFETCH(bool, refused);
        const bool cut = before.endsWith('+');
        if (cut)
            before.chop(1);
        const QString why =
            ArrivalNames::whyUnknowable(listing(before, before != "-", !cut), local, items(sources), 4);
        QVERIFY2(why.isEmpty() != refused, qPrintable(why));
    }
};

TOVRIN_TEST_MAIN(TestArrivalNames)
#include "tst_arrivalnames.moc"
