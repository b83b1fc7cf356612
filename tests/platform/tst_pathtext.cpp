// The numbered names an item takes where its own is taken: the number goes
// before a file's extension, and a name that would pass what local file
// systems take gives way in its stem, whole characters at a time.

#include "common/testmain.h"
#include "platform/path-text.h"

#include <QVector>

namespace {

QString fourByteCharacters(int count)
{
    const QVector<uint> points(count, 0x1F600);
    return QString::fromUcs4(points.constData(), count);
}

} // namespace

class TestPathText : public QObject
{
    Q_OBJECT

private slots:
    void numberedNameFitsTheFileSystem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("numbered"); // "" where none fits
        QTest::newRow("own name") << "a.txt" << 0 << false << "a.txt";
        QTest::newRow("file") << "a.txt" << 2 << false << "a (2).txt";
        QTest::newRow("folder with a dot") << "v1.2" << 1 << true << "v1.2 (1)";
        QTest::newRow("dot file") << ".hidden" << 1 << false << ".hidden (1)";
        QTest::newRow("252 bytes") << QString(248, 'n') + ".txt" << 1 << false << QString(247, 'n') + " (1).txt";
        QTest::newRow("255 bytes, tenth try") << QString(251, 'n') + ".txt" << 10 << false
                                               << QString(246, 'n') + " (10).txt";
        QTest::newRow("a folder of 255 bytes") << QString(255, 'd') << 1 << true << QString(251, 'd') + " (1)";
        // 254 bytes: numbered, the room ends inside the last character, which goes whole.
        QTest::newRow("four-byte characters") << "ab" + fourByteCharacters(62) + ".txt" << 1 << false
                                              << "ab" + fourByteCharacters(61) + " (1).txt";
        QTest::newRow("extension leaves no room") << "a." + QString(253, 'e') << 1 << false << "";
    }

    void numberedNameFitsTheFileSystem()
    {
        QFETCH(QString, name);
        QFETCH(int, attempt);
        QFETCH(bool, folder);
        QFETCH(QString, numbered);
        const QString made = platform::numberedName(name, attempt, folder);
        QCOMPARE(made, numbered);
        QVERIFY(made.toUtf8().size() <= platform::kMaxNameBytes);
    }
};

TOVRIN_TEST_MAIN(TestPathText)
#include "tst_pathtext.moc"
