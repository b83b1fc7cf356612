/*
 * Exercises the manager's UI helpers through QtTest: Chinese detection and pinyin initials over
 * the range U+4E00 to U+9FA5, the pinyin comparison used for sorting, permission labels and ignore
 * help texts from the OrlendConfig singleton, pixel fonts and scaling, painting helpers, path and
 * file helpers, label elision, tag stripping, UTF-8 truncation and character-class counting. Each
 * slot ending in _data fills rows that QtTest feeds one at a time to the slot of the same name
 * without the suffix. File tests work inside a QTemporaryDir, which deletes itself when the slot
 * returns, and use the two local helpers to write and read whole files.
 */
#include "common/testmain.h"
#include "mgr/defaults.h"
#include "mgr/permission-letters.h"
#include "mgr/pinyin.h"
#include "mgr/ui-helpers.h"
#include "mgr/vekconfig.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>

namespace {

QString readAll(const QString &path)
{
    QFile file(path);
    // Returns a marker instead of an empty string on failure, so a file that vanished never equals
    // expected content, not even an empty expectation.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // Succeeds only when the file opened and every byte was written; a short write counts as
    // failure.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

class TestUiHelpers : public QObject
{
    Q_OBJECT

private slots:
    void pinyinTableCoversTheRange()
    {
        // 0x9FA5 - 0x4E00 + 1 = 20902, so the table must hold exactly one entry per code point of
        // the range that chineseRecognition treats as Chinese.
        QCOMPARE(std::strlen(pinyinInitialTable), size_t(20902));
        // QByteArray built from a C string stops at the terminating NUL, so only the table's
        // entries are checked.
        for (const char letter : QByteArray(pinyinInitialTable)) {
            QVERIFY(letter >= 'a' && letter <= 'z');
            QVERIFY(letter != 'i' && letter != 'v');
        }
    }

    void chineseRecognition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("chinese");
        // Both bounds are inclusive: U+4E00 and U+9FA5 count, while U+4DFF and U+9FA6, one step
        // outside, do not.
        QTest::newRow("first") << QString(QChar(0x4E00)) << true;
        QTest::newRow("last") << QString(QChar(0x9FA5)) << true;
        // One Chinese character among Latin letters, digits and dots is enough for
        // containsChinese.
        QTest::newRow("within a name") << QString::fromUtf8("报告2020.docx") << true;
        QTest::newRow("before the range") << QString(QChar(0x4DFF)) << false;
        QTest::newRow("after the range") << QString(QChar(0x9FA6)) << false;
        // The letters and digits of the range's bounds are no Chinese.
        QTest::newRow("N") << "N" << false;
        QTest::newRow("digits") << "0059" << false;
        QTest::newRow("a f") << "af" << false;
        QTest::newRow("empty") << "" << false;
    }
    void chineseRecognition()
    {
        QFETCH(QString, text);
        QTEST(containsChinese(text), "chinese");
        // isChineseChar takes a single UTF-16 unit, so it is checked only on one-character rows,
        // where it must agree with containsChinese.
        if (text.size() == 1)
            QTEST(isChineseChar(text.at(0).unicode()), "chinese");
    }

    void initials_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        QTest::newRow("country") << QString::fromUtf8("中国") << "zg";
        // Characters in the range become lowercase initials while Latin letters keep their case,
        // so 'A阿b北' starts with 'Aabb'.
        QTest::newRow("mixed") << QString::fromUtf8("A阿b北c从d的") << "Aabbccdd";
        QTest::newRow("one, last") << QString::fromUtf8("一龥") << "yy";
        // U+3007 and U+3400 lie outside the range and pass through unchanged.
        QTest::newRow("outside the range kept") << QString::fromUtf8("〇㐀") << QString::fromUtf8("〇㐀");
        QTest::newRow("no reading") << QString::fromUtf8("兙") << "u";
    }
    void initials()
    {
        QFETCH(QString, text);
        QTEST(pinyinInitials(text), "initials");
    }

    void pinyinOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("less");
        QTest::addColumn<bool>("greater");
        // Case is ignored: 'apple' sorts before 'Banana' although 'B' precedes 'a' in code order,
        // and 'ABC' and 'abc' are equivalent, so neither is less.
        QTest::newRow("plain") << "apple" << "Banana" << true << false;
        QTest::newRow("case ignored") << "ABC" << "abc" << false << false;
        // Chinese characters compare by initial: 北 (b) precedes 上 (s), while 张 and 周 share 'z' and
        // are equivalent, leaving a later character to decide.
        QTest::newRow("by initial") << QString::fromUtf8("北京") << QString::fromUtf8("上海") << true << false;
        QTest::newRow("same initial") << QString::fromUtf8("张") << QString::fromUtf8("周") << false << false;
        QTest::newRow("same initial, later part decides")
            << QString::fromUtf8("张a") << QString::fromUtf8("周b") << true << false;
        // A Latin letter sorts before any Chinese character, even 'z' before 阿 whose initial is
        // 'a'.
        QTest::newRow("latin before chinese") << QString::fromUtf8("z") << QString::fromUtf8("阿") << true << false;
        QTest::newRow("shorter first") << QString::fromUtf8("中") << QString::fromUtf8("中国") << true << false;
        QTest::newRow("equal") << QString::fromUtf8("中国") << QString::fromUtf8("中国") << false << false;
    }
    void pinyinOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QTEST(pinyinLessThan(a, b), "less");
        QTEST(pinyinLessThan(b, a), "greater");
    }

    // Sorting relies on a strict weak ordering: equivalence must be transitive.
    void pinyinOrderIsAStrictWeakOrdering()
    {
        // 17 names mixing case variants, shared initials and prefixes; all 17³ = 4913 triples are
        // tried, covering the places where equivalence could fail to be transitive.
        const QStringList names = QString::fromUtf8("张a 周b 张b 周a 中 A 阿 b 北 z 兙 中国 周 张 aa 报告 Z").split(' ');
        const auto equivalent = [](const QString &x, const QString &y) {
            return !pinyinLessThan(x, y) && !pinyinLessThan(y, x);
        };
        for (const QString &x : names) {
            QVERIFY(!pinyinLessThan(x, x));
            for (const QString &y : names) {
                for (const QString &z : names) {
                    if (pinyinLessThan(x, y) && pinyinLessThan(y, z))
                        QVERIFY2(pinyinLessThan(x, z), qPrintable(x + " " + y + " " + z));
                    if (equivalent(x, y) && equivalent(y, z))
                        QVERIFY2(equivalent(x, z), qPrintable(x + " " + y + " " + z));
                }
            }
        }
        QStringList sorted = names;
        // std::sort has undefined behaviour with a comparator that is not a strict weak ordering,
        // which is why the properties are checked first.
        std::sort(sorted.begin(), sorted.end(), pinyinLessThan);
        QVERIFY(std::is_sorted(sorted.begin(), sorted.end(), pinyinLessThan));
        // 北 (initial b) must land before 中 (initial z).
        QVERIFY(sorted.indexOf(QString::fromUtf8("北")) < sorted.indexOf(QString::fromUtf8("中")));
    }

    void permissionLabels()
    {
        OrlendConfig *config = OrlendConfig::instance();
        // Asked before anything filled the labels.
        QCOMPARE(config->permissionLabels("kv"), "View Folder,File Preview");
        config->initPermissionLabels();
        // The 17 letters map to 17 labels in the order given, joined with commas.
        QCOMPARE(config->permissionLabels("kvdanbwfmrucesjhg"),
                 "View Folder,File Preview,Download,New File,New Folder,Delete File,Delete Folder,Copy,Move,"
                 "Rename,Update,New Repository,Del Repository,Share,Share Link,Mirror Restore,Data Recovery");
        // Letters without a label still take a field, so four letters give four comma-separated
        // fields, three of them empty.
        QCOMPARE(config->permissionLabels("kiox"), "View Folder,,,");
        QCOMPARE(config->permissionLabels(""), "");
        // 'i' and 'o' are among the letters without a label above, while 'e' yields "Del
        // Repository".
        QCOMPARE(permissionLetterI() + permissionLetterO() + permissionDeleteRepository(), "ioe");
    }

    void ignoreHelpTexts()
    {
        OrlendConfig *config = OrlendConfig::instance();
        // Both texts start with the same intro, whose own newline is included in the counts: 10
        // and 8 leave nine and seven example lines after it.
        config->initIgnoreHelpTexts();
        const QString intro = "Each line cannot begin with a space. Comments that begin with a # are ignored. "
                              "The following configuration file:\n";
        QVERIFY(config->ignoreHelpText().startsWith(intro + "[Ignore file upload]\n#Ignore all *.log uploads"));
        QVERIFY(config->ignoreHelpText().endsWith("and all subdirectories below\nA/B/*.dat\n"));
        QCOMPARE(config->ignoreHelpText().count('\n'), 10);
        QVERIFY(config->noIgnoreHelpText().startsWith(intro + "[Don't ignore upload]\n#Do not ignore"));
        QVERIFY(config->noIgnoreHelpText().endsWith("in the 'A/B/C/' directory\nA/B/C/readme.txt\n"));
        QCOMPARE(config->noIgnoreHelpText().count('\n'), 8);
    }

    void pixelFontAndTenths()
    {
        // The family of the font passed in is replaced and the pixel size is set to 16.
        const QFont font = OrlendConfig::instance()->fontPx16(QFont("Serif"));
        QCOMPARE(font.family(), "Microsoft YaHei");
        QCOMPARE(font.pixelSize(), 16);
        QCOMPARE(displayScale, 0.8);
        // Expected values follow n × 0.8 / 10 rounded to the nearest integer: 100 gives 80 / 10 =
        // 8, and the next rows round 1.52 up and 0.48 down.
        QCOMPARE(scaledTenths(100), 8);
        QCOMPARE(scaledTenths(19), 2); // 1.52 rounds to 2
        QCOMPARE(scaledTenths(6), 0);  // 0.48 rounds to 0
    }

    void backgroundPixmap()
    {
        QTemporaryDir dir;
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(dir.filePath("bg.png")));
        QLabel label;
        // The background-role brush must carry the image as its texture, and autoFillBackground
        // must be on, since the palette background is painted only then.
        setBackgroundImage(&label, dir.filePath("bg.png"));
        QVERIFY(label.autoFillBackground());
        QCOMPARE(label.palette().brush(label.backgroundRole()).texture().toImage().pixelColor(0, 0),
                 QColor(Qt::green));
    }

    void circle()
    {
        // A 21×11 ellipse: its centre pixel (10, 5) has the given colour and alpha 200, while
        // corners outside the ellipse stay fully transparent.
        const QImage image = circlePixmap(QSize(21, 11), 255, 0, 0, 200).toImage();
        QCOMPARE(image.size(), QSize(21, 11));
        QCOMPARE(image.pixelColor(10, 5), QColor(255, 0, 0, 200));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(20, 10).alpha(), 0);
    }

    void paths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dropped");
        // The rows expect the path split on '/' with its first two parts dropped and the slash
        // before the rest kept: 'a/b/c/d' gives '/c/d'; a leading slash makes the empty string the
        // first part, so '/repo/dir/file' gives '/dir/file'; empty parts count too, so 'a/b//c/'
        // gives '//c/'; two parts or fewer give '/'.
        QTest::newRow("two parts") << "a/b" << "/";
        QTest::newRow("one part") << "a" << "/";
        QTest::newRow("empty") << "" << "/";
        QTest::newRow("four parts") << "a/b/c/d" << "/c/d";
        QTest::newRow("leading slash") << "/repo/dir/file" << "/dir/file";
        QTest::newRow("empty parts kept") << "a/b//c/" << "//c/";
    }
    void paths()
    {
        QFETCH(QString, path);
        QTEST(dropFirstPathParts(path), "dropped");
    }

    void appendNames()
    {
        // A slash is added only when the base lacks one, and an empty base yields the bare name.
        QCOMPARE(appendPathName("/a", "b"), "/a/b");
        QCOMPARE(appendPathName("/a/", "b"), "/a/b");
        QCOMPARE(appendPathName("", "b"), "b");
        QCOMPARE(appendPathName("a/b/c", "d"), "a/b/c/d");
    }

    void removeFilesLeavesFoldersAndLinkTargets()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("cache");
        // The folder mixes a subfolder with a plain, a hidden and a read-only file, a link to a
        // read-only file outside it and a dangling link.
        QVERIFY(QDir().mkpath(folder + "/sub"));
        QVERIFY(writeFile(folder + "/sub/kept", "k"));
        QVERIFY(writeFile(folder + "/.hidden", "h"));
        QVERIFY(writeFile(folder + "/readonly", "r"));
        QVERIFY(QFile::setPermissions(folder + "/readonly", QFile::ReadOwner));
        const QString outside = dir.filePath("outside");
        QVERIFY(writeFile(outside, "o"));
        QVERIFY(QFile::setPermissions(outside, QFile::ReadOwner));
        QVERIFY(QFile::link(outside, folder + "/link"));
        QVERIFY(QFile::link(dir.filePath("gone"), folder + "/dangling"));

        // Everything but the subfolder must go, while the subfolder's file stays and the link's
        // target keeps its content and its missing write permission, so links are removed without
        // being followed.
        QVERIFY(removeFilesInFolder(folder));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"sub"});
        QCOMPARE(readAll(folder + "/sub/kept"), "k");
        QCOMPARE(readAll(outside), "o");
        QCOMPARE(QFile::permissions(outside) & QFile::WriteOwner, QFile::Permissions());

        // A folder that does not exist counts as success.
        QVERIFY(removeFilesInFolder(dir.filePath("missing")));
    }

    void copyReplaces()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("source");
        const QString target = dir.filePath("target");
        QVERIFY(writeFile(source, "new"));
        // The target is longer than the source, so bytes left over from an untruncated overwrite
        // would show in the comparison.
        QVERIFY(writeFile(target, "old and longer"));
        QVERIFY(copyFileReplacing(source, target));
        QCOMPARE(readAll(target), "new");
        // Copying a file onto itself under another spelling of its path must succeed without
        // emptying it.
        QVERIFY(copyFileReplacing(source, dir.path() + "/./source"));
        QCOMPARE(readAll(source), "new");
        // No temporary or backup file may remain beside the two.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"source", "target"}));
    }

    void copyKeepsTheTargetWhenTheSourceCannotBeRead()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("target");
        QVERIFY(writeFile(target, "precious"));
        // A failed copy returns false and leaves the target's content unchanged.
        QVERIFY(!copyFileReplacing(dir.filePath("missing"), target));
        QCOMPARE(readAll(target), "precious");
        QVERIFY(!copyFileReplacing(dir.path(), target)); // a folder is no file to copy
        QCOMPARE(readAll(target), "precious");
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"target"});
    }

    void copyReplacesALinkItself()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("source");
        const QString elsewhere = dir.filePath("elsewhere");
        QVERIFY(writeFile(source, "new"));
        QVERIFY(writeFile(elsewhere, "untouched"));
        QVERIFY(QFile::link(elsewhere, dir.filePath("target")));
        QVERIFY(copyFileReplacing(source, dir.filePath("target")));
        // The link itself is replaced by a regular file, while the file it pointed to keeps its
        // content.
        QVERIFY(!QFileInfo(dir.filePath("target")).isSymLink());
        QCOMPARE(readAll(dir.filePath("target")), "new");
        QCOMPARE(readAll(elsewhere), "untouched");
    }

    void centring()
    {
        QWidget reference;
        reference.setGeometry(100, 50, 400, 300);
        QWidget widget;
        widget.resize(101, 51);
        centerOverWidget(&widget, &reference, 5, -5);
        const QPoint topLeft = reference.mapToGlobal(QPoint(0, 0));
        // Half the size difference, truncated, plus the offsets: (400 - 101) / 2 = 149 and (300 -
        // 51) / 2 = 124, then +5 and -5.
        QCOMPARE(widget.pos(), QPoint(topLeft.x() + 5 + 149, topLeft.y() - 5 + 124));
    }

    void labelElision()
    {
        QLabel label;
        const QString text = "A long name that does not fit.docx";
        const int full = label.fontMetrics().horizontalAdvance(text);
        // True means the text fits and is shown whole.
        QVERIFY(elideLabelText(&label, full + 5, text));
        QCOMPARE(label.text(), text);
        // False means the text was elided: it ends in U+2026, fits the width, and the full text
        // moves to the tool tip.
        QVERIFY(!elideLabelText(&label, full / 2, text));
        QVERIFY(label.text().endsWith(QChar(0x2026)));
        QVERIFY(label.fontMetrics().horizontalAdvance(label.text()) <= full / 2);
        QCOMPARE(label.toolTip(), text);
    }

    void tags_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("bold") << "a <b>bold</b> word" << "a bold word";
        // Brackets are nested: '<a <b>>' closes only at the second '>', so the whole group
        // disappears.
        QTest::newRow("nested") << "<a <b>>x</a>" << "x";
        // A '>' outside a tag is dropped too, leaving both spaces around it.
        QTest::newRow("stray close") << "1 > 0" << "1  0";
        // An unclosed '<' drops everything after it.
        QTest::newRow("unclosed") << "x <y" << "x ";
    }
    void tags()
    {
        QFETCH(QString, text);
        QTEST(stripTags(text), "stripped");
    }

    void utf8Truncation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QString>("kept");
        QTest::newRow("zero") << "abc" << 0 << "";
        QTest::newRow("negative") << "abc" << -1 << "";
        QTest::newRow("short enough") << "abc" << 3 << "abc";
        QTest::newRow("ascii cut") << "abcdef" << 4 << "abcd";
        // Each of these characters takes three bytes in UTF-8, so 8 bytes hold only two whole
        // characters, 6 bytes.
        QTest::newRow("chinese whole characters") << QString::fromUtf8("中文字") << 8 << QString::fromUtf8("中文");
        // ä, ö and ü take two bytes each, so 5 bytes keep two of them.
        QTest::newRow("two-byte letters") << QString::fromUtf8("äöü") << 5 << QString::fromUtf8("äö");
        // U+1F600 is a surrogate pair in UTF-16 and 4 bytes in UTF-8; with 4 bytes only 'a' fits,
        // and the pair is never split.
        QTest::newRow("surrogate pair stays whole")
            << QString::fromUtf8("a\U0001F600") << 4 << "a";
        // With 5 bytes, 1 + 4 fit exactly and 'b' is dropped.
        QTest::newRow("surrogate pair fits") << QString::fromUtf8("a\U0001F600b") << 5 << QString::fromUtf8("a\U0001F600");
    }
    void utf8Truncation()
    {
        QFETCH(QString, text);
        QFETCH(int, maxBytes);
        const QString kept = truncateUtf8(text, maxBytes);
        QTEST(kept, "kept");
        // Whatever the row, a negative limit counts as zero and the result never exceeds the limit
        // in bytes.
        QVERIFY(kept.toUtf8().size() <= qMax(0, maxBytes));
    }

    void charClasses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("classes");
        // The classes are letters, digits and everything else; Chinese characters and the line
        // break fall in the last.
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "abc" << 1;
        QTest::newRow("letters digits") << "abc123" << 2;
        QTest::newRow("all three") << "a1!" << 3;
        QTest::newRow("chinese counts as other") << QString::fromUtf8("中1") << 2;
        QTest::newRow("across a line break") << "abc\n123" << 3;
    }
    void charClasses()
    {
        QFETCH(QString, text);
        QFETCH(int, classes);
        // Minimum 0 always holds and 4 never does, since there are only three classes.
        for (int minimum = 0; minimum <= 4; ++minimum)
            QCOMPARE(hasEnoughCharClasses(text, minimum), classes >= minimum);
    }
};

TOVRIN_TEST_MAIN(TestUiHelpers)
#include "tst_uihelpers.moc"
