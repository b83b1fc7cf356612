// The fake server's library model, changed in place, answers as a library
// built afresh with the items it should then hold: its indexes and the ids
// it keeps follow every change.

#include "common/testmain.h"
#include "fakelibrary.h"

#include <QCryptographicHash>

#include <functional>

namespace {

const qint64 T = 1600000000;

using Changes = std::function<void(FakeLibrary &)>;

// Every id worked out and kept, as a listing of the root does.
void askIds(FakeLibrary &library)
{
    library.objectId("/");
}

// A copy of folder/name into target, under a free name, as the server copies.
void copyInto(FakeLibrary &library, const QString &item, const QString &target)
{
    const FakeLibrary::Tree tree = library.subtree(item);
    library.insertTree(target, library.freeName(target, FakeLibrary::nameOf(item)), tree);
}

// "/folder/" for a folder, "/file=content" for a file.
FakeLibrary builtFrom(const QStringList &items)
{
    FakeLibrary library;
    for (const QString &item : items) {
        if (item.endsWith('/')) {
            library.makeFolder(item, T);
        } else {
            const int split = item.indexOf('=');
            library.writeFile(item.left(split), item.mid(split + 1).toUtf8(), T, true);
        }
    }
    return library;
}

// Every item below the root, in the form above, folder by folder.
QStringList itemsOf(const FakeLibrary &library)
{
    QStringList items;
    QStringList folders{"/"};
    for (int i = 0; i < folders.size(); ++i) {
        for (const QString &name : library.childNames(folders.at(i))) {
            const QString path = FakeLibrary::childPath(folders.at(i), name);
            if (library.isFolder(path)) {
                folders << path;
                items << path + "/";
            } else {
                items << path + "=" + QString::fromUtf8(library.entry(path)->content);
            }
        }
    }
    return items;
}

QString sha1Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

} // namespace

Q_DECLARE_METATYPE(Changes)

class TestFakeLibrary : public QObject
{
    Q_OBJECT

private slots:
    void pathsAreNormalised_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("normal"); // empty: it climbs out
        const QList<QPair<QString, QString>> rows{
            {"/", "/"},         {"", "/"},             {"/a/b", "/a/b"},     {"a/b", "/a/b"},
            {"/a//b/", "/a/b"}, {"//a", "/a"},         {"/a/", "/a"},        {"/a/./b", ""},
            {"/a/..", ""},      {"..", ""},            {"/a/b.", "/a/b."},   {"/.../x", "/.../x"},
            {"/.a/..b", "/.a/..b"}, {"/a b/c:d|e", "/a b/c:d|e"},
        };
        for (const auto &row : rows)
            QTest::newRow(qPrintable("\"" + row.first + "\"")) << row.first << row.second;
    }

    void pathsAreNormalised()
    {
        QFETCH(QString, path);
        QFETCH(QString, normal);
        QCOMPARE(FakeLibrary::normalizePath(path), normal);
    }

    void changedLibraryAnswersAsOneBuiltAfresh_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<QStringList>("after"); // every folder named, so that nothing goes unlisted

        QTest::newRow("a file deep inside rewritten")
            << QStringList{"/a/b/c/x.txt=1"}
            << Changes([](FakeLibrary &l) { l.writeFile("/a/b/c/x.txt", "2", T, false); })
            << QStringList{"/a/", "/a/b/", "/a/b/c/", "/a/b/c/x.txt=2"};
        QTest::newRow("a folder removed beside names that begin alike")
            << QStringList{"/a/x=1", "/a/in/y=2", "/a-b/z=3", "/a b/w=4", "/a!/v=5", "/ab=6", "/a.txt=7"}
            << Changes([](FakeLibrary &l) { QVERIFY(l.remove("/a")); })
            << QStringList{"/a-b/", "/a-b/z=3", "/a b/", "/a b/w=4", "/a!/", "/a!/v=5", "/ab=6", "/a.txt=7"};
        QTest::newRow("a folder removed and made again")
            << QStringList{"/f/g/x=1"}
            << Changes([](FakeLibrary &l) {
                   l.remove("/f");
                   l.writeFile("/f/g/x", "2", T, true);
               })
            << QStringList{"/f/", "/f/g/", "/f/g/x=2"};
        QTest::newRow("a folder renamed, its old name used again")
            << QStringList{"/d/e/x=1"}
            << Changes([](FakeLibrary &l) {
                   QVERIFY(l.rename("/d", "n"));
                   l.writeFile("/d/x", "2", T, true);
               })
            << QStringList{"/d/", "/d/x=2", "/n/", "/n/e/", "/n/e/x=1"};
        QTest::newRow("a folder copied beside itself, then the copy changed")
            << QStringList{"/s/k/x=1"}
            << Changes([](FakeLibrary &l) {
                   copyInto(l, "/s", "/");
                   l.writeFile("/s (1)/k/x", "2", T, false);
               })
            << QStringList{"/s/", "/s/k/", "/s/k/x=1", "/s (1)/", "/s (1)/k/", "/s (1)/k/x=2"};
        QTest::newRow("a folder moved into another")
            << QStringList{"/m/x=1", "/m/y/z=2", "/t/"}
            << Changes([](FakeLibrary &l) {
                   const FakeLibrary::Tree tree = l.subtree("/m");
                   l.remove("/m");
                   QVERIFY(l.insertTree("/t", "m", tree));
               })
            << QStringList{"/t/", "/t/m/", "/t/m/x=1", "/t/m/y/", "/t/m/y/z=2"};
    }

    void changedLibraryAnswersAsOneBuiltAfresh()
    {
        QFETCH(QStringList, before);
        QFETCH(Changes, changes);
        QFETCH(QStringList, after);
        FakeLibrary changed = builtFrom(before);
        askIds(changed);
        changes(changed);
        if (QTest::currentTestFailed())
            return;
        const FakeLibrary fresh = builtFrom(after);

        QStringList expected = after;
        QStringList listed = itemsOf(changed);
        expected.sort();
        listed.sort();
        QCOMPARE(listed, expected);
        QCOMPARE(itemsOf(changed), itemsOf(fresh)); // in the same order
        QCOMPARE(changed.totalSize(), fresh.totalSize());
        for (const QString &item : after) {
            const QString path = item.left(item.indexOf('=')).chopped(item.endsWith('/') ? 1 : 0);
            QVERIFY2(changed.objectId(path) == fresh.objectId(path), qPrintable(path));
        }
        QCOMPARE(changed.objectId("/"), fresh.objectId("/"));
    }

    // Content is found by its digest while a file holds it, and only then.
    void contentIsFoundWhileAFileHoldsIt()
    {
        FakeLibrary library;
        library.writeFile("/a", "same", T, true);
        library.writeFile("/in/b", "same", T, true);
        const QString same = sha1Hex("same");
        QVERIFY(!library.findByDigest(same, 4).isEmpty());
        QVERIFY(library.findByDigest(same, 5).isEmpty());

        library.remove("/a");
        QCOMPARE(library.findByDigest(same, 4), QStringLiteral("/in/b"));
        QVERIFY(library.rename("/in", "out"));
        QCOMPARE(library.findByDigest(same, 4), QStringLiteral("/out/b"));
        library.writeFile("/out/b", "SAME", T, false);
        QVERIFY(library.findByDigest(same, 4).isEmpty());
        QCOMPARE(library.findByDigest(sha1Hex("SAME"), 4), QStringLiteral("/out/b"));
        QCOMPARE(library.totalSize(), 4);
    }

    // Names alike but for case list in one order, whatever order they came in.
    void namesAlikeButForCaseListInOneOrder()
    {
        QStringList expected;
        for (const char *stem : {"a", "b", "c", "d", "e", "f", "g", "h"})
            expected << QString(stem).toUpper() << QString(stem);
        FakeLibrary library;
        for (auto name = expected.crbegin(); name != expected.crend(); ++name)
            library.writeFile("/" + *name, "x", T, false);
        QCOMPARE(library.childNames("/"), expected);
    }

    // A folder's id is its content's: the same items give the same id
    // wherever they are, and any change inside gives another.
    void folderIdFollowsWhatItHolds()
    {
        FakeLibrary library = builtFrom({"/x/in/a=1", "/y/in/a=1", "/z/"});
        QCOMPARE(library.objectId("/x"), library.objectId("/y"));
        const QString before = library.objectId("/x");
        library.writeFile("/x/in/a", "2", T, false);
        QVERIFY(library.objectId("/x") != before);
        QCOMPARE(library.objectId("/z"), library.objectId("/nowhere")); // empty, as a missing one
    }
};

TOVRIN_TEST_MAIN(TestFakeLibrary)
#include "tst_fakelibrary.moc"
