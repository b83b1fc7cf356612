#include "platform/filetimes.h"
#include "common/testmain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

class TestFileTimes : public QObject
{
    Q_OBJECT
private:
    static void writeFile(const QString &path, const QByteArray &data, QIODevice::OpenMode mode)
    {
        QFile file(path);
        QVERIFY(file.open(mode));
        QCOMPARE(file.write(data), qint64(data.size()));
    }

private slots:
    void setTimesAreReadBack_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }

    void setTimesAreReadBack()
    {
        QFETCH(bool, folder);
        QTemporaryDir dir;
        const QString path = dir.filePath("item");
        if (folder)
            QVERIFY(QDir().mkdir(path));
        else
            writeFile(path, "abc", QIODevice::WriteOnly);
        QVERIFY(setFileTimes(path, 1500000000, 1500000100, 1500000200));
        QCOMPARE(fileCreationTime(path), qint64(1500000000));
        const QFileInfo info(path);
        QCOMPARE(info.lastRead().toSecsSinceEpoch(), qint64(1500000100));
        QCOMPARE(info.lastModified().toSecsSinceEpoch(), qint64(1500000200));
    }

    // A creation time behaves like one: a rename keeps it, a write leaves it.
    void creationTimeFollowsTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        writeFile(path, "abc", QIODevice::WriteOnly);
        QVERIFY(setFileTimes(path, 1400000000, 1400000000, 1400000000));
        const QString renamed = dir.filePath("b.txt");
        QVERIFY(QFile::rename(path, renamed));
        writeFile(renamed, "more", QIODevice::Append);
        QCOMPARE(fileCreationTime(renamed), qint64(1400000000));
        QVERIFY(QFileInfo(renamed).lastModified().toSecsSinceEpoch() > 1400000000);
    }

    void fileWithoutSetTimeReadsItsOwnTime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("new.txt");
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        writeFile(path, "x", QIODevice::WriteOnly);
        const qint64 created = fileCreationTime(path);
        QVERIFY(created >= before - 1);
        QVERIFY(created <= QDateTime::currentSecsSinceEpoch() + 1);
    }

    void missingPathFails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing");
        QVERIFY(!setFileTimes(path, 1, 1, 1));
        QCOMPARE(fileCreationTime(path), qint64(-1));
        QVERIFY(!QFileInfo::exists(path));
    }
};

TOVRIN_TEST_MAIN(TestFileTimes)
#include "tst_filetimes.moc"
