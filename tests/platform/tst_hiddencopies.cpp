// The hidden copies that a killed process left are removed from a folder
// tree, files and folders alike; a hidden copy that a copy writes now, a
// person's file named like one, and anything a link leads to stay.

#include "common/testmain.h"
#include "platform/hidden-copies.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace {

void write(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// Every path below root, links not followed.
QStringList pathsBelow(const QString &root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

} // namespace

class TestHiddenCopies : public QObject
{
    Q_OBJECT

private slots:
    void hiddenCopyNameFitsTheFileSystem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("short") << "a.txt";
        QTest::newRow("signs the bridge and Qt's texts use") << "50%1 | a&b: c\\d.txt";
        QTest::newRow("255 letters") << QString(255, 'x');
        QTest::newRow("127 two-byte characters") << QString(127, QChar(0xE9)) + "a";
        QTest::newRow("85 three-byte characters") << QString(85, QChar(0x4E2D));
        QTest::newRow("63 four-byte characters") << QString::fromUcs4(QVector<uint>(63, 0x1F600).constData(), 63) + "abc";
    }

    void hiddenCopyNameFitsTheFileSystem()
    {
        QFETCH(QString, name);
        const QString hidden = platform::hiddenCopyName(name);
        QVERIFY2(hidden.toUtf8().size() <= 255, qPrintable(QString::number(hidden.toUtf8().size())));
        QVERIFY(platform::isHiddenCopyName(hidden));
        // Whole characters of the name's end, so that the bytes are still UTF-8.
        QCOMPARE(QString::fromUtf8(hidden.toUtf8()), hidden);
        // The name ends in ".", 8 letters and the mark, which has a dot of its own.
        const QString kept = hidden.mid(1, hidden.lastIndexOf('.', hidden.lastIndexOf('.') - 1) - 1);
        QVERIFY(!kept.isEmpty() && name.endsWith(kept));
        QVERIFY(!kept.at(0).isLowSurrogate());
    }

    void leftoversBelowARootAreRemoved()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("cache");
        const QString outside = dir.filePath("outside");
        const QString leftFile = platform::hiddenCopyName("a.txt");
        const QString leftFolder = platform::hiddenCopyName("D");
        write(root + "/" + leftFile, "cut");
        write(root + "/lib/x/y/" + leftFile, "cut deeper");
        write(root + "/lib/" + leftFolder + "/sub/b.txt", "a folder's copy, cut");
        const QStringList persons{"lib/.notes.20240115.partial", "lib/a.txt.Ab3dE6gH.tovrin-download",
                                  "lib/.a.txt.Ab3dE6g.tovrin-download"};
        for (const QString &name : persons)
            write(root + "/" + name, "a person's");
        write(outside + "/" + leftFile, "not below the root");
        QVERIFY(QFile::link(outside, root + "/lib/link"));
        // One a copy writes now.
        const int folder = ::open(QFile::encodeName(root + "/lib").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        {
            platform::HiddenCopy writing(folder, "new.txt");
            write(root + "/lib/" + QFile::decodeName(writing.name()), "under way");

            const std::atomic<bool> stop{false};
            QCOMPARE(platform::removeLeftoversBelow(root, stop), 3);
            QStringList kept = QStringList(persons) << "lib" << "lib/link" << "lib/x" << "lib/x/y"
                                                    << "lib/" + QFile::decodeName(writing.name());
            kept.sort();
            QCOMPARE(pathsBelow(root), kept);
        }
        // Given up, it goes too.
        QCOMPARE(pathsBelow(root).size(), persons.size() + 4);
        ::close(folder);
        QVERIFY(QFile::exists(outside + "/" + leftFile));
    }

    void aStoppedWalkRemovesNothing()
    {
        QTemporaryDir dir;
        write(dir.filePath(platform::hiddenCopyName("a.txt")), "cut");
        const std::atomic<bool> stop{true};
        QCOMPARE(platform::removeLeftoversBelow(dir.path(), stop), 0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
};

TOVRIN_TEST_MAIN(TestHiddenCopies)
#include "tst_hiddencopies.moc"
