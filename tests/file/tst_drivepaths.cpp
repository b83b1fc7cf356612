/*
 * Checks the DrivePaths helpers against table rows: pathKey puts a library before a repo path,
 * joinPath appends a name to a folder, and folderOf splits a path into its folder and, optionally,
 * its name. QTest runs each test method once per row of its _data partner, and QFETCH reads that
 * row's columns. The odd-name rows show that separators of other kinds and escape-like characters
 * come back exactly as they went in.
 */
#include "file/drive-paths.h"
#include "common/testmain.h"

namespace {

// A name the bridge and the server may both carry: the wire's separators, a
// separator of other systems and what an argument or a URL would replace.
const QString kOddName = QStringLiteral("a|b&c:d\\e%1%20");

} // namespace

class TestDrivePaths : public QObject
{
    Q_OBJECT
private slots:
    void pathKey_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        // Empty and "/" both give the bare library key ending in one separator, since the root
        // adds no name.
        QTest::newRow("empty") << "" << "lib/";
        QTest::newRow("root") << "/" << "lib/";
        QTest::newRow("relative") << "abc" << "lib/abc";
        QTest::newRow("absolute") << "/a/b" << "lib/a/b";
        // One or two trailing separators are dropped, so "/a/b/" and "/a/b//" share the key of
        // "/a/b".
        QTest::newRow("trailing separator") << "/a/b/" << "lib/a/b";
        QTest::newRow("doubled trailing separator") << "/a/b//" << "lib/a/b";
        QTest::newRow("relative, trailing separator") << "a/" << "lib/a";
        QTest::newRow("odd names") << "/" + kOddName + "/" + kOddName << "lib/" + kOddName + "/" + kOddName;
    }

    void pathKey()
    {
        QFETCH(QString, path);
        QFETCH(QString, key);
        QCOMPARE(DrivePaths::pathKey("lib", path), key);
    }

    void joinPath_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("top") << "/" << "x" << "/x";
        // An empty folder counts as the top, giving "/x" just as "/" does.
        QTest::newRow("top, empty") << "" << "x" << "/x";
        QTest::newRow("folder") << "/a/b" << "x" << "/a/b/x";
        QTest::newRow("trailing separator") << "/a/b/" << "x" << "/a/b/x";
        QTest::newRow("odd names") << "/" + kOddName << kOddName << "/" + kOddName + "/" + kOddName;
    }

    void joinPath()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(DrivePaths::joinPath(folder, name), path);
    }

    void folderOf_data()
    {
        QTest::addColumn<QString>("repoPath");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("at the top") << "/x" << "/" << "x";
        // Splitting the top yields the top again and an empty name.
        QTest::newRow("the top itself") << "/" << "/" << "";
        QTest::newRow("nested") << "/a/b/x" << "/a/b" << "x";
        QTest::newRow("odd names") << "/" + kOddName + "/" + kOddName << "/" + kOddName << kOddName;
    }

    void folderOf()
    {
        QFETCH(QString, repoPath);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QString gotName;
        // folderOf is called both with and without the name pointer, and both calls must return
        // the same folder, so the out-parameter can be left out.
        QCOMPARE(DrivePaths::folderOf(repoPath, &gotName), folder);
        QCOMPARE(gotName, name);
        QCOMPARE(DrivePaths::folderOf(repoPath), folder);
    }
};

TOVRIN_TEST_MAIN(TestDrivePaths)
#include "tst_drivepaths.moc"
