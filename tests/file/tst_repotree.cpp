/*
 * Tests RepoTree, which turns the server's library list into shown names under drive paths of the
 * form computer folder/drive folder/type folder/name, and maps such paths back to library ids.
 * Each test builds its own tree with rebuild, sometimes more than once to check what carries over,
 * then reads it back through repo, idForLibraryKey, contains and reposOfType. The data-driven
 * cases fix the bracketed id prefix a repeated name gets, how separators in names are kept out of
 * drive paths, and how splitDrivePath cuts a path into library key and path inside the library.
 */
#include "file/repo-tree.h"
#include "common/testmain.h"

#include <QSet>
#include <algorithm>

namespace {

// Sets only id, name and type; every other field keeps ServerRepo's default, so status and
// headCommitId read later come from the tree.
ServerRepo library(const QString &id, const QString &name, int type)
{
    ServerRepo repo;
    repo.id = id;
    repo.name = name;
    repo.repoType = type;
    return repo;
}

// Root key of a library: for type 0 and "Docs" it is the two fixed folders, then "My
// Repositories", then "Docs", the form splitDrivePath returns as key.
QString rootKey(int type, const QString &shownName)
{
    return RepoTree::kComputerFolder + "/" + RepoTree::kDriveFolder + "/"
        + RepoTree::typeFolderName(type) + "/" + shownName;
}

const QString kFirst = "aaaaaaaa-1111-4000-8000-000000000001";
const QString kSecond = "bbbbbbbb-2222-4000-8000-000000000002";
const QString kThird = "cccccccc-3333-4000-8000-000000000003";
// Sharing kSecond's 8-character prefix, kTwin cannot be told apart by the bracket alone and so
// needs the "-2" counter.
const QString kTwin = "bbbbbbbb-2223-4000-8000-000000000004"; // kSecond's first 8 characters

using Libraries = std::vector<ServerRepo>;
using ShownNames = QMap<QString, QString>; // id -> shown name

} // namespace

// Registration lets a QTest data column carry the id-to-name map.
Q_DECLARE_METATYPE(ShownNames)

class TestRepoTree : public QObject
{
    Q_OBJECT
private slots:
    void splitDrivePath_data()
    {
        QTest::addColumn<QString>("drivePath");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("libraryKey");
        QTest::addColumn<QString>("repoPath");
        // Library key every valid row expects back: fixed folders, type folder, library name.
        const QString lib = RepoTree::kComputerFolder + "/" + RepoTree::kDriveFolder + "/My Repositories/Docs";
        QString backslashed = lib + "/a/b.txt";
        // Windows separators are accepted; repoPath comes back with forward slashes.
        backslashed.replace('/', '\\');
        QTest::newRow("file") << lib + "/a/b.txt" << 0 << lib << "/a/b.txt";
        QTest::newRow("backslashes") << backslashed << 0 << lib << "/a/b.txt";
        QTest::newRow("library root") << lib << 0 << lib << "/";
        QTest::newRow("trailing separator") << lib + "/a/" << 0 << lib << "/a";
        QTest::newRow("doubled separators") << lib + "//a//b.txt" << 0 << lib << "/a/b.txt";
        QTest::newRow("tripled trailing separator") << lib + "/a///" << 0 << lib << "/a";
        // section(0, 2) keeps only the first three parts, ending at the type folder with no
        // library, so the split gives -1 and leaves both outputs empty.
        QTest::newRow("type folder") << lib.section('/', 0, 2) << -1 << "" << "";
        QTest::newRow("empty") << "" << -1 << "" << "";
    }

    void splitDrivePath()
    {
        QFETCH(QString, drivePath);
        QFETCH(int, result);
        QFETCH(QString, libraryKey);
        QFETCH(QString, repoPath);
        QString key, path;
        QCOMPARE(RepoTree::splitDrivePath(drivePath, &key, &path), result);
        QCOMPARE(key, libraryKey);
        QCOMPARE(path, repoPath);
    }

    void typeFolders_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("folder");
        QTest::newRow("mine") << 0 << "My Repositories";
        QTest::newRow("private share") << 1 << "Private Share";
        QTest::newRow("group") << 2 << "Group Repositories";
        QTest::newRow("department") << 3 << "Department Repositories";
        // Type 5 shares the department folder with type 3; a negative type has no folder name.
        QTest::newRow("indirect department") << 5 << "Department Repositories";
        QTest::newRow("negative") << -1 << "";
    }

    void typeFolders()
    {
        QFETCH(int, type);
        QFETCH(QString, folder);
        QCOMPARE(RepoTree::typeFolderName(type), folder);
    }

    // A second library of an already shown name gets its id prefix, across
    // type folders, and keeps that name while its own name stays.
    void shownNamesStayStable()
    {
        RepoTree tree;
        // kSecond is bracketed even though it sits in another type folder, because kFirst already
        // shows the plain "Docs".
        tree.rebuild({library(kFirst, "Docs", 0), library(kSecond, "Docs", 2)});
        QCOMPARE(tree.repo(kFirst).name, QString("Docs"));
        QCOMPARE(tree.repo(kSecond).name, QString("Docs[bbbbbbbb]"));
        QCOMPARE(tree.idForLibraryKey(rootKey(0, "Docs")), kFirst);
        QCOMPARE(tree.idForLibraryKey(rootKey(2, "Docs[bbbbbbbb]")), kSecond);

        // Reversing the list swaps nothing: the tree remembers which library held the plain name.
        tree.rebuild({library(kSecond, "Docs", 2), library(kFirst, "Docs", 0)});
        QCOMPARE(tree.repo(kSecond).name, QString("Docs[bbbbbbbb]"));
        QCOMPARE(tree.repo(kFirst).name, QString("Docs"));

        // With kFirst gone, kSecond keeps its bracket instead of taking the freed plain name, and
        // the plain key resolves to nothing.
        tree.rebuild({library(kSecond, "Docs", 2)});
        QCOMPARE(tree.repo(kSecond).name, QString("Docs[bbbbbbbb]"));
        QVERIFY(!tree.contains(kFirst));
        QVERIFY(tree.idForLibraryKey(rootKey(0, "Docs")).isEmpty());

        // A new own name drops the suffix; once kFirst is listed under that name too, kSecond is
        // bracketed again.
        tree.rebuild({library(kSecond, "Papers", 2)});
        QCOMPARE(tree.repo(kSecond).name, QString("Papers"));
        tree.rebuild({library(kFirst, "Papers", 0), library(kSecond, "Papers", 2)});
        QCOMPARE(tree.repo(kSecond).name, QString("Papers[bbbbbbbb]"));
    }

    // However the libraries are called, each root has a drive path of its
    // own, the names stay when the list comes in another order, and a name
    // shown before is kept against a newcomer that is called so.
    void shownNamesNeverShareAPath_data()
    {
        QTest::addColumn<Libraries>("before"); // an earlier list
        QTest::addColumn<Libraries>("list");
        QTest::addColumn<ShownNames>("shown");
        const ServerRepo docs = library(kFirst, "Docs", 0);
        const ServerRepo second = library(kSecond, "Docs", 0);
        const ServerRepo called = library(kThird, "Docs[bbbbbbbb]", 0);
        // kThird's own name equals the bracket kSecond would get, so kSecond moves on to "-2"
        // while kThird keeps its name, whichever comes first.
        QTest::newRow("called like the bracketed name, after it")
            << Libraries{} << Libraries{docs, second, called}
            << ShownNames{{kFirst, "Docs"}, {kSecond, "Docs[bbbbbbbb-2]"}, {kThird, "Docs[bbbbbbbb]"}};
        QTest::newRow("called like the bracketed name, before it")
            << Libraries{} << Libraries{called, docs, second}
            << ShownNames{{kFirst, "Docs"}, {kSecond, "Docs[bbbbbbbb-2]"}, {kThird, "Docs[bbbbbbbb]"}};
        // kSecond already showed "Docs[bbbbbbbb]" in the earlier list and keeps it, so the
        // newcomer kThird gets its own prefix appended.
        QTest::newRow("newcomer called like a shown bracketed name")
            << Libraries{docs, second} << Libraries{called, docs, second}
            << ShownNames{{kFirst, "Docs"}, {kSecond, "Docs[bbbbbbbb]"}, {kThird, "Docs[bbbbbbbb][cccccccc]"}};
        // kSecond and kThird show the same name, but their keys differ by type folder, so no path
        // is shared.
        QTest::newRow("in another type folder nothing collides")
            << Libraries{} << Libraries{docs, library(kSecond, "Docs", 2), called}
            << ShownNames{{kFirst, "Docs"}, {kSecond, "Docs[bbbbbbbb]"}, {kThird, "Docs[bbbbbbbb]"}};
        QTest::newRow("ids alike in their first 8 characters")
            << Libraries{} << Libraries{docs, second, library(kTwin, "Docs", 0)}
            << ShownNames{{kFirst, "Docs"}, {kSecond, "Docs[bbbbbbbb]"}, {kTwin, "Docs[bbbbbbbb-2]"}};
        // An id shorter than 8 characters is used whole as the prefix, and the "-2" counter still
        // applies.
        QTest::newRow("past the whole id")
            << Libraries{} << Libraries{docs, library("ab", "Docs", 0), library("x", "Docs[ab]", 0)}
            << ShownNames{{kFirst, "Docs"}, {"ab", "Docs[ab-2]"}, {"x", "Docs[ab]"}};
        // A separator in a name would lead a drive path into the library named by its first part.
        QTest::newRow("names holding separators")
            << Libraries{} << Libraries{docs, library(kSecond, "Docs\\x", 0), library(kThird, "Docs/x", 0)}
            << ShownNames{{kFirst, "Docs"}, {kSecond, "Docs\uFF3Cx"}, {kThird, "Docs\uFF0Fx"}};
        // A library already called by the replaced form keeps it; the one whose slash would be
        // replaced into that same name gets the bracket.
        QTest::newRow("called like a separator's stand-in")
            << Libraries{} << Libraries{library(kFirst, "Docs\uFF0Fx", 0), library(kSecond, "Docs/x", 0)}
            << ShownNames{{kFirst, "Docs\uFF0Fx"}, {kSecond, "Docs\uFF0Fx[bbbbbbbb]"}};
    }

    void shownNamesNeverShareAPath()
    {
        QFETCH(Libraries, before);
        QFETCH(Libraries, list);
        QFETCH(ShownNames, shown);
        RepoTree tree;
        if (!before.empty())
            tree.rebuild(before);
        // The second pass runs the list reversed on top of the first rebuild, so the expected
        // names must hold in both orders.
        for (int order = 0; order < 2; ++order) {
            tree.rebuild(list);
            QSet<QString> keys;
            for (const ServerRepo &listed : list) {
                const ServerRepo repo = tree.repo(listed.id);
                QCOMPARE(repo.name, shown.value(listed.id));
                const QString key = rootKey(repo.repoType, repo.name);
                QCOMPARE(tree.idForLibraryKey(key), listed.id);
                QString below;
                QString inLibrary;
                // Appending a path with mixed separators checks that the split returns exactly
                // this key, so no shown name leads into another library.
                QCOMPARE(RepoTree::splitDrivePath(key + "\\a/f.txt", &below, &inLibrary), 0);
                QCOMPARE(below, key);
                QCOMPARE(inLibrary, QString("/a/f.txt"));
                keys.insert(key);
            }
            // A set as large as the list means no two libraries share a root key.
            QCOMPARE(keys.size(), int(list.size()));
            std::reverse(list.begin(), list.end());
        }
    }

    void namesCompareCaseSensitively()
    {
        RepoTree tree;
        tree.rebuild({library(kFirst, "Docs", 0), library(kSecond, "docs", 0)});
        // Names differing only in case are distinct and get no suffix.
        QCOMPARE(tree.repo(kSecond).name, QString("docs"));
    }

    void clearKeepsShownNames()
    {
        RepoTree tree;
        tree.rebuild({library(kFirst, "Docs", 0), library(kSecond, "Docs", 0)});
        // clear empties every type (-1 asks for all), yet kSecond regains its bracketed name after
        // it.
        tree.clear();
        QVERIFY(!tree.contains(kFirst));
        QVERIFY(tree.reposOfType(-1).isEmpty());
        tree.rebuild({library(kSecond, "Docs", 0)});
        QCOMPARE(tree.repo(kSecond).name, QString("Docs[bbbbbbbb]"));
    }

    void librariesWithUnusableIdsAreLeftOut()
    {
        RepoTree tree;
        // Ids holding a separator or ".." are left out entirely; only kFirst is listed and the
        // "Evil" root does not resolve.
        tree.rebuild({library("../../etc", "Evil", 0), library("abc/def", "Evil2", 0),
                      library(kFirst, "Docs", 0)});
        QCOMPARE(tree.reposOfType(-1).keys(), QStringList{kFirst});
        QVERIFY(tree.idForLibraryKey(rootKey(0, "Evil")).isEmpty());
    }

    void reposOfType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("all") << -1 << QStringList{"a0", "b1", "c2", "d3", "e5"};
        QTest::newRow("mine") << 0 << QStringList{"a0"};
        QTest::newRow("group") << 2 << QStringList{"c2"};
        // Department covers 3 and 5 here, while 4 and 7 match no folder and return nothing.
        QTest::newRow("department takes 3 and above") << 3 << QStringList{"d3", "e5"};
        QTest::newRow("4 is no folder") << 4 << QStringList{};
        QTest::newRow("7 is no folder") << 7 << QStringList{};
    }

    void reposOfType()
    {
        QFETCH(int, type);
        QFETCH(QStringList, ids);
        RepoTree tree;
        tree.rebuild({library("e5", "E", 5), library("c2", "C", 2), library("a0", "A", 0),
                      library("d3", "D", 3), library("b1", "B", 1)});
        const QMap<QString, ServerRepo> repos = tree.reposOfType(type);
        // QMap keys come sorted by id, so expected lists are in id order whatever order rebuild
        // received.
        QCOMPARE(repos.keys(), ids);
        for (const ServerRepo &repo : repos)
            QCOMPARE(repo.status, 1);
    }

    void headsSurviveRebuilds()
    {
        RepoTree tree;
        tree.rebuild({library(kFirst, "Docs", 0)});
        // updateHead reports true only when a known id's head actually changes; a repeat or an
        // unknown id gives false, and the head survives a rebuild.
        QVERIFY(tree.updateHead(kFirst, "c1"));
        QVERIFY(!tree.updateHead(kFirst, "c1"));
        QVERIFY(!tree.updateHead(kSecond, "c1"));
        tree.rebuild({library(kFirst, "Docs", 0)});
        QCOMPARE(tree.repo(kFirst).headCommitId, QString("c1"));
        QVERIFY(tree.updateHead(kFirst, "c2"));
    }

    void unknownIdGivesDefaultRecord()
    {
        RepoTree tree;
        // An unknown id yields a default-constructed record rather than a failure.
        const ServerRepo repo = tree.repo("nothing");
        QVERIFY(repo.id.isEmpty());
        QVERIFY(repo.name.isEmpty());
        QVERIFY(!repo.encrypted);
    }
};

TOVRIN_TEST_MAIN(TestRepoTree)
#include "tst_repotree.moc"
