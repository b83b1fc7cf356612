// The local copies that run into the cache: which paths a running one keeps
// busy for a read or a change, and the waits for them to end.

#include "common/testmain.h"
#include "common/waits.h"
#include "file/local-copies.h"

namespace {

LocalCopies *copies()
{
    return LocalCopies::instance();
}

} // namespace

class TestLocalCopies : public QObject
{
    Q_OBJECT

private slots:
    // A copy of /c/src/D into /c/dst/D runs, and one of /c/s|&:\%/E into
    // /c/t/E|&:\%. A folder is what comes before a "/": a name that only
    // begins alike is not in it, and "x/" is "x".
    void busyPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("change");
        QTest::newRow("the arrival") << "/c/dst/D" << true << true;
        QTest::newRow("inside the arrival") << "/c/dst/D/x.txt" << true << true;
        QTest::newRow("the folder it arrives in") << "/c/dst" << false << true;
        QTest::newRow("the source") << "/c/src/D" << false << true;
        QTest::newRow("inside the source") << "/c/src/D/x.txt" << false << true;
        QTest::newRow("above the source") << "/c/src" << false << true;
        QTest::newRow("a sibling named alike") << "/c/dst/D2" << false << false;
        QTest::newRow("a sibling of the source named alike") << "/c/src/D2/x.txt" << false << false;
        QTest::newRow("written unclean") << "/c/dst//D/./x.txt" << true << true;
        QTest::newRow("the arrival with a slash") << "/c/dst/D/" << true << true;
        QTest::newRow("above the source with a slash") << "/c/src/" << false << true;
        QTest::newRow("a prefix of the source as text") << "/c/sr" << false << false;
        QTest::newRow("a sibling named alike, sorted before /") << "/c/dst/D x" << false << false;
        QTest::newRow("the arrival in another case") << "/c/dst/d" << false << false;
        QTest::newRow("the source in another case") << "/c/SRC/D" << false << false;
        QTest::newRow("an arrival named with |&:\\%") << "/c/t/E|&:\\%" << true << true;
        QTest::newRow("inside it") << "/c/t/E|&:\\%/x" << true << true;
        QTest::newRow("its name cut short") << "/c/t/E|&:\\" << false << false;
        QTest::newRow("above a source, in a folder named with |&:\\%") << "/c/s|&:\\%" << false << true;
        QTest::newRow("that folder's name cut short") << "/c/s|&:" << false << false;
    }

    void busyPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, read);
        QFETCH(bool, change);
        const quint64 id = copies()->begin({"/c/src/D"}, {"/c/dst/D/"});
        const quint64 other = copies()->begin({"/c/s|&:\\%/E"}, {"/c/t/E|&:\\%"});
        const bool readBusy = copies()->isBusy(path, LocalCopies::Use::Read);
        const bool changeBusy = copies()->isBusy(path, LocalCopies::Use::Change);
        copies()->end(id);
        copies()->end(other);
        QCOMPARE(readBusy, read);
        QCOMPARE(changeBusy, change);
        QVERIFY(!copies()->isBusy(path, LocalCopies::Use::Change));
    }

    // Items "X.txt" and "Photos" arrive in /n/b, which held "x (1).txt",
    // under names not read back yet: every name the server may give them
    // there is busy, in any case, as is what lies below it; names the folder
    // held before, and other names, are not. A change of the folder itself,
    // or of one above it, waits too: the names would be read back from a
    // folder that is no more.
    void arrivalNamesNotReadBack_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("changeWaits"); // where it differs from busy
        QTest::newRow("the name itself") << "/n/b/X.txt" << true << true;
        QTest::newRow("in another case") << "/n/b/x.TXT" << true << true;
        QTest::newRow("numbered before the extension") << "/n/b/X (2).txt" << true << true;
        QTest::newRow("numbered without a space") << "/n/b/X(12).txt" << true << true;
        QTest::newRow("numbered after the extension") << "/n/b/X.txt (3)" << true << true;
        QTest::newRow("a numbered folder") << "/n/b/Photos (1)" << true << true;
        QTest::newRow("inside a numbered folder") << "/n/b/Photos (1)/a.jpg" << true << true;
        QTest::newRow("held before") << "/n/b/X (1).txt" << false << false;
        QTest::newRow("no number in the brackets") << "/n/b/X (a).txt" << false << false;
        QTest::newRow("two spaces") << "/n/b/X  (2).txt" << false << false;
        QTest::newRow("another name") << "/n/b/Y (1).txt" << false << false;
        QTest::newRow("another folder") << "/n/c/X (2).txt" << false << false;
        QTest::newRow("a sibling named alike") << "/n/bb" << false << false;
        QTest::newRow("the folder itself") << "/n/b" << false << true;
        QTest::newRow("a folder above it") << "/n" << false << true;
        QTest::newRow("a folder named alike") << "/n/bc/X.txt" << false << false;
        QTest::newRow("below the name") << "/n/b/X.txt/y" << true << true;
        QTest::newRow("written unclean") << "/n//b/./X (2).txt" << true << true;
    }

    void arrivalNamesNotReadBack()
    {
        QFETCH(QString, path);
        QFETCH(bool, busy);
        QFETCH(bool, changeWaits);
        const quint64 id = copies()->beginArrivals("/n/b/", {"X.txt", "Photos"}, {"x (1).txt"});
        QVERIFY(!copies()->idle());
        const bool readBusy = copies()->isBusy(path, LocalCopies::Use::Read);
        const bool changeBusy = copies()->isBusy(path, LocalCopies::Use::Change);
        bool freed = false;
        copies()->whenFree({path}, LocalCopies::Use::Read, QDeadlineTimer(60000), [&](bool free) { freed = free; });
        const bool freedEarly = freed;
        copies()->end(id);
        QCOMPARE(readBusy, busy);
        QCOMPARE(changeBusy, changeWaits);
        QCOMPARE(freedEarly, !busy);
        QVERIFY(freed);
        QVERIFY(copies()->idle());
    }

    // Copies that share a path, and arrivals into one folder, each keep it
    // busy until their own end.
    void sharedPathsStayBusyUntilTheLastEnds()
    {
        const quint64 first = copies()->begin({"/p/a"}, {"/p/t/a"});
        const quint64 second = copies()->begin({"/p/a"}, {"/p/t/a"});
        const quint64 arrivals = copies()->beginArrivals("/p/n", {"X.txt"}, {});
        const quint64 moreArrivals = copies()->beginArrivals("/p/n", {"Y.txt"}, {});
        copies()->end(first);
        copies()->end(arrivals);
        QVERIFY(copies()->isBusy("/p/a", LocalCopies::Use::Change));
        QVERIFY(copies()->isBusy("/p/t/a", LocalCopies::Use::Read));
        QVERIFY(!copies()->isBusy("/p/n/X.txt", LocalCopies::Use::Read));
        QVERIFY(copies()->isBusy("/p/n/Y (1).txt", LocalCopies::Use::Read));
        copies()->end(second);
        copies()->end(moreArrivals);
        QVERIFY(!copies()->isBusy("/p", LocalCopies::Use::Change));
        QVERIFY(!copies()->isBusy("/p/n/Y (1).txt", LocalCopies::Use::Read));
        QVERIFY(copies()->idle());
    }

    // A wait ends once every copy it meets is over, not at the first; one
    // whose deadline passes first ends without the copy, once.
    void waitsEndWithTheLastCopyOrTheDeadline()
    {
        const quint64 first = copies()->begin({"/w/a"}, {"/w/t/a"});
        const quint64 second = copies()->begin({"/w/b"}, {"/w/t/b"});
        QList<bool> ended;
        copies()->whenFree({"/w/t/a", "/w/b"}, LocalCopies::Use::Change, QDeadlineTimer(60000),
                           [&](bool free) { ended << free; });
        QList<bool> late;
        copies()->whenFree({"/w/t/b"}, LocalCopies::Use::Read, QDeadlineTimer(0),
                           [&](bool free) { late << free; });
        QCOMPARE(ended, QList<bool>());
        TRY_COMPARE(late, QList<bool>{false});
        copies()->end(first);
        QCOMPARE(ended, QList<bool>());
        copies()->end(second);
        QCOMPARE(ended, QList<bool>{true});
        QCOMPARE(late, QList<bool>{false});
        bool atOnce = false;
        copies()->whenFree({"/w/t/a"}, LocalCopies::Use::Change, QDeadlineTimer(0), [&](bool free) { atOnce = free; });
        QVERIFY(atOnce);
    }

    // A copy or move of drive items holds its items as sources alone while
    // the server is asked: a change of one, or of a folder above one, waits
    // for it, a read does not. Its own wait looks past its own hold, never
    // past another's, and leaves its hold in place.
    void heldSourcesKeepChangesWaitingButNotTheirHolder()
    {
        const quint64 mine = copies()->begin({"/h/a/X.txt"}, {});
        QVERIFY(!copies()->isBusy("/h/a/X.txt", LocalCopies::Use::Read));
        QVERIFY(copies()->isBusy("/h/a", LocalCopies::Use::Change));
        bool ownFree = false;
        copies()->whenFree({"/h/b", "/h/a/X.txt"}, LocalCopies::Use::Change, QDeadlineTimer(0),
                           [&](bool free) { ownFree = free; }, mine);
        QVERIFY(ownFree);
        QVERIFY(copies()->isBusy("/h/a", LocalCopies::Use::Change));

        const quint64 other = copies()->begin({"/h/a"}, {});
        QList<bool> mineWaited;
        copies()->whenFree({"/h/b", "/h/a/X.txt"}, LocalCopies::Use::Change, QDeadlineTimer(60000),
                           [&](bool free) { mineWaited << free; }, mine);
        QList<bool> otherWaited;
        copies()->whenFree({"/h/a"}, LocalCopies::Use::Change, QDeadlineTimer(60000),
                           [&](bool free) { otherWaited << free; }, other);
        QCOMPARE(mineWaited, QList<bool>());
        QCOMPARE(otherWaited, QList<bool>());
        copies()->end(other);
        QCOMPARE(mineWaited, QList<bool>{true});
        QCOMPARE(otherWaited, QList<bool>());
        QVERIFY(copies()->isBusy("/h/a/X.txt", LocalCopies::Use::Change));
        copies()->end(mine);
        QCOMPARE(otherWaited, QList<bool>{true});
        QVERIFY(copies()->idle());
    }
};

TOVRIN_TEST_MAIN(TestLocalCopies)
#include "tst_localcopies.moc"
