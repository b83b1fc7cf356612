/*
 * Checks PathGuard's three string checks against tables of accepted and refused inputs: isRepoId
 * for library ids, isSafeRepoPath for paths inside a library, and isSafeName for a single name.
 * Each _data slot lists its rows, and the slot after it compares the check's answer with each row.
 */
#include "file/path-guard.h"
#include "common/testmain.h"

class TestPathGuard : public QObject
{
    Q_OBJECT
private slots:
    void repoIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("accepted");
        // Only a uuid and a plain id of letters and digits pass; each refused row brings one other
        // kind of character, or nothing at all.
        QTest::newRow("uuid") << "0b5f3a1c-2d4e-4f60-8a7b-9c0d1e2f3a4b" << true;
        QTest::newRow("letters and digits") << "Repo42" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "abc/def" << false;
        QTest::newRow("backslash") << "abc\\def" << false;
        QTest::newRow("query") << "abc?p=/" << false;
        QTest::newRow("percent") << "abc%2F" << false;
        QTest::newRow("trailing newline") << "abc\n" << false;
        // Appending QChar(0) keeps the NUL inside the string, where a C string literal would end.
        QTest::newRow("nul") << QString("abc") + QChar(0) << false;
        QTest::newRow("non-ascii letter") << QString::fromUtf8("ab\xc3\xa9") << false;
    }

    void repoIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, accepted);
        QCOMPARE(PathGuard::isRepoId(id), accepted);
    }

    void repoPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("root") << "/" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("nested") << "/a/b.txt" << true;
        QTest::newRow("trailing slash") << "/a/" << true;
        // Dots are refused only as a whole '.' or '..' part; inside or around names they pass.
        QTest::newRow("dots inside names") << "/a..b/.hidden/x." << true;
        QTest::newRow("parent") << "/a/../b" << false;
        QTest::newRow("leading parent") << "../x" << false;
        QTest::newRow("ends with parent") << "/a/.." << false;
        QTest::newRow("current") << "/a/./b" << false;
        // Backslashes bound the '..' here just as slashes do.
        QTest::newRow("parent after backslash") << "/a\\..\\b" << false;
        QTest::newRow("nul") << QString("/a") + QChar(0) + "b" << false;
    }

    void repoPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        QCOMPARE(PathGuard::isSafeRepoPath(path), accepted);
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "report.final.docx" << true;
        // A leading dot is allowed; among the dotted rows only names made wholly of '.' or '..'
        // are refused.
        QTest::newRow("hidden") << ".profile" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("current") << "." << false;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("nul") << QString("a") + QChar(0) << false;
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(PathGuard::isSafeName(name), accepted);
    }
};

TOVRIN_TEST_MAIN(TestPathGuard)
#include "tst_pathguard.moc"
