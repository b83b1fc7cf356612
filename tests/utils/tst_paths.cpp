/*
 * Tests the path helpers: native separators, making folders with their parents, removing files and
 * whole trees without following links, random strings, SHA-1 hex digests, unique ids and joining
 * path parts. Each filesystem test works inside its own QTemporaryDir, often with a regular file
 * placed where a folder is expected, and checks both the returned value and what is left on disk
 * afterwards. Tests of the remover also check that data reached through symbolic links outside the
 * tree keeps its content.
 */
#include "common/testmain.h"
#include "utils/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat succeeds for a dangling or live symbolic link, so this shows a link is gone, not only its
// target.
bool existsOrIsLink(const QString &path)
{
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

class TestPaths : public QObject
{
    Q_OBJECT
private slots:
    void toNativePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("mixed") << "a/b\\c";
        QTest::newRow("doubled") << "a//b";
        QTest::newRow("dots") << "/x/./../y/";
    }
    void toNativePath()
    {
        QFETCH(QString, path);
        // The separator here is "/", so nothing changes: no collapsing, no cleaning.
        QCOMPARE(QDir::separator(), QLatin1Char('/'));
        // The native form is the same string, separators and dots included.
        QCOMPARE(::toNativePath(path), path);
    }

    // result is what makePath returns; folderAfter is whether a folder exists there afterwards.
    void makePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("folderAfter");
        QTest::newRow("missing parents") << "a/b/c" << true << true;
        QTest::newRow("one trailing separator") << "d/e/" << true << true;
        QTest::newRow("existing folder") << "." << true << true;
        // An existing regular file counts as success, yet the path is left a file.
        QTest::newRow("existing file stays") << "file" << true << false;
        // A file where a parent folder should be makes it fail, and the file's content is checked
        // unchanged.
        QTest::newRow("under a file") << "file/sub" << false << false;
    }
    void makePath()
    {
        QFETCH(QString, path);
        QFETCH(bool, result);
        QFETCH(bool, folderAfter);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("file"), "content"));
        QCOMPARE(::makePath(dir.filePath(path)), result);
        QCOMPARE(QFileInfo(dir.filePath(path)).isDir(), folderAfter);
        QCOMPARE(readFile(dir.filePath("file")), QByteArray("content"));
    }

    // A relative name with no separator, or an empty one, is refused and nothing is created.
    void makePathNeedsASeparator()
    {
        QVERIFY(!::makePath(QStringLiteral("relative-without-separator")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("relative-without-separator")));
        QVERIFY(!::makePath(QString()));
    }

    // Empty, missing and any path with a ".." component are refused, and tree/sub must still be
    // there afterwards.
    void removePathRejects_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << QString();
        QTest::newRow("missing") << "missing";
        QTest::newRow("climbing out") << "tree/..";
        // "tree/../tree" names the existing tree, yet it is still refused because of its "..".
        QTest::newRow("climbing through") << "tree/../tree";
    }
    void removePathRejects()
    {
        QFETCH(QString, path);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("tree/sub"));
        // The empty row passes the empty string itself, not the temporary folder.
        const QString target = path.isEmpty() ? path : dir.filePath(path);
        QVERIFY(!::removePath(target));
        QVERIFY(QFileInfo(dir.filePath("tree/sub")).isDir());
    }

    void removePathRemovesAFile()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("f.txt"), "x"));
        QVERIFY(::removePath(dir.filePath("f.txt")));
        QVERIFY(!QFile::exists(dir.filePath("f.txt")));
    }

    // Hidden entries, a dangling link and a named pipe must all go, leaving the parent folder
    // empty.
    void removePathRemovesAWholeTree()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("tree");
        QVERIFY(QDir(root).mkpath(".hidden/deeper/deepest"));
        QVERIFY(QDir(root).mkpath("empty"));
        QVERIFY(writeFile(root + "/.dotfile", "x"));
        QVERIFY(writeFile(root + "/.hidden/deeper/deepest/f", "x"));
        QVERIFY(QFile::link(root + "/nowhere", root + "/broken-link"));
        QCOMPARE(mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600), 0);
        QVERIFY(::removePath(root));
        QVERIFY(!existsOrIsLink(root));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                            | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Links inside the tree, and a link given as the path itself, are removed
    // as links; what they point to stays whole.
    void removePathNeverFollowsLinks_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("gone");
        QTest::newRow("link inside the tree") << "tree" << "tree";
        QTest::newRow("link as the path") << "tree/to-outside" << "tree/to-outside";
        // A trailing slash still removes the link itself, not the folder it points to.
        QTest::newRow("link as the path with a slash") << "tree/to-outside/" << "tree/to-outside";
    }
    void removePathNeverFollowsLinks()
    {
        QFETCH(QString, given);
        QFETCH(QString, gone);
        QTemporaryDir dir;
        const QString outside = dir.filePath("outside");
        QVERIFY(QDir(outside).mkpath("nested"));
        QVERIFY(writeFile(outside + "/precious.txt", "keep"));
        QVERIFY(writeFile(outside + "/nested/also.txt", "keep"));
        QVERIFY(QDir(dir.path()).mkpath("tree/sub"));
        QVERIFY(QFile::link(outside, dir.filePath("tree/to-outside")));
        QVERIFY(QFile::link(outside + "/precious.txt", dir.filePath("tree/sub/file-link")));

        // In every row the outside files keep their content.
        QVERIFY(::removePath(dir.filePath(given)));
        QVERIFY(!existsOrIsLink(dir.filePath(gone)));
        QCOMPARE(readFile(outside + "/precious.txt"), QByteArray("keep"));
        QCOMPARE(readFile(outside + "/nested/also.txt"), QByteArray("keep"));
    }

    // removePath returns true even when an entry could not be removed.
    void removePathReportsTrueWhenAnEntryStays()
    {
        // The superuser ignores the missing write permission, so the entry would not stay.
        if (geteuid() == 0)
            QSKIP("the superuser may remove anything");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("tree/locked"));
        QVERIFY(writeFile(dir.filePath("tree/locked/f"), "x"));
        QVERIFY(QFile::setPermissions(dir.filePath("tree/locked"),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Without write permission on tree/locked, f cannot be unlinked, yet the call still
        // returns true.
        QVERIFY(::removePath(dir.filePath("tree/locked/f")));
        QVERIFY(QFile::exists(dir.filePath("tree/locked/f")));
        QVERIFY(::removePath(dir.filePath("tree")));
        QVERIFY(QFile::exists(dir.filePath("tree/locked/f")));
        // Write permission is restored so that QTemporaryDir can delete the folder.
        QFile::setPermissions(dir.filePath("tree/locked"), QFileDevice::ReadOwner
                                                               | QFileDevice::WriteOwner
                                                               | QFileDevice::ExeOwner);
    }

    // A length of zero or below gives an empty string.
    void randomStringDrawsFromTheAlphabet_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("size");
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("negative") << -5 << 0;
        QTest::newRow("partial-file name") << 8 << 8;
    }
    void randomStringDrawsFromTheAlphabet()
    {
        QFETCH(int, length);
        QFETCH(int, size);
        const QString text = ::randomString(length);
        QCOMPARE(text.size(), size);
        // Only ASCII letters and digits may appear.
        QVERIFY(QRegularExpression("^[A-Za-z0-9]*$").match(text).hasMatch());
    }

    void randomNamesDifferWithinOneMillisecond()
    {
        QString first, second;
        qint64 before, after;
        do {
            before = QDateTime::currentMSecsSinceEpoch();
            first = ::randomString(8);
            second = ::randomString(8);
            after = QDateTime::currentMSecsSinceEpoch();
        } while (before != after);
        QVERIFY(first != second);
    }

    void sha1Hex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The known SHA-1 digests of empty input and of "abc", in lower-case hex.
        QTest::newRow("empty") << QString() << "da39a3ee5e6b4b0d3255bfef95601890afd80709";
        QTest::newRow("abc") << "abc" << "a9993e364706816aba3e25717850c26c9cd0d89d";
    }
    void sha1Hex()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::sha1Hex(text), expected);
    }

    // Two calls with the same argument must give different ids, each 32 lower-case hex digits with
    // no dashes.
    void uuidStringForIgnoresItsArgument()
    {
        const QString first = uuidStringFor("same");
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(first).hasMatch());
        QVERIFY(first != uuidStringFor("same"));
    }

    // At each joint one slash is dropped when both sides have one and one is added when neither
    // does; slashes at the ends are kept.
    void pathJoin_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both have slashes") << "a/" << QStringList{"/b", "c"} << "a/b/c";
        QTest::newRow("trailing slash kept") << "a" << QStringList{"b/"} << "a/b/";
        QTest::newRow("part has slash") << "a" << QStringList{"/b"} << "a/b";
        // "a//" and "//b" give four slashes at the joint, and only one is dropped, leaving three.
        QTest::newRow("only one slash dropped") << "a//" << QStringList{"//b"} << "a///b";
        // Only "/" counts as a separator, so a trailing backslash still gets a slash after it.
        QTest::newRow("backslash is ordinary") << "a\\" << QStringList{"b"} << "a\\/b";
        // An empty part still adds a separator; with no parts the base comes back unchanged.
        QTest::newRow("empty part") << "a" << QStringList{""} << "a/";
        QTest::newRow("no parts") << "a" << QStringList() << "a";
    }
    void pathJoin()
    {
        QFETCH(QString, base);
        QFETCH(QStringList, parts);
        QFETCH(QString, expected);
        QCOMPARE(::pathJoin(base, parts), expected);
    }

    // The overloads taking single parts join the same way as the list form.
    void pathJoinShortForms()
    {
        QCOMPARE(::pathJoin("a", QStringLiteral("b")), QStringLiteral("a/b"));
        QCOMPARE(::pathJoin("a/", "/b", "c"), QStringLiteral("a/b/c"));
        QCOMPARE(::pathJoin("a", "b", "/c/", "d"), QStringLiteral("a/b/c/d"));
    }

    // Paths are appended to the temporary folder after a "/", so the empty row names the folder
    // itself.
    void mkdirWithParents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("made");
        QTest::newRow("trailing separators") << "x/y//" << 0 << "x/y";
        QTest::newRow("existing") << "" << 0 << "";
        QTest::newRow("under a file") << "file/z" << -1 << QString();
    }
    void mkdirWithParents()
    {
        QFETCH(QString, path);
        QFETCH(int, result);
        QFETCH(QString, made);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("file"), "x"));
        QCOMPARE(::mkdirWithParents(QFile::encodeName(dir.path() + '/' + path).constData()),
                 result);
        // isNull, not isEmpty: the "" row still checks that the folder exists, and only the
        // failing row skips the check.
        if (!made.isNull())
            QVERIFY(QFileInfo(dir.path() + '/' + made).isDir());
    }

    // A path of only separators names the root, which already exists.
    void mkdirWithParentsOfOnlySeparatorsIsTheRoot()
    {
        QCOMPARE(::mkdirWithParents("///"), 0);
    }

    void makePathIfMissingOnlyReportsNewFolders()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p/q");
        QVERIFY(::makePathIfMissing(path, 0));
        QVERIFY(QFileInfo(path).isDir());
        // The second call finds the folder present and returns false.
        QVERIFY(!::makePathIfMissing(path, 0));
    }
};

TOVRIN_TEST_MAIN(TestPaths)
#include "tst_paths.moc"
