// The SHA-1 of a file on a thread of its own: digests, progress, failures and stops.

#include "common/testmain.h"
#include "common/transferfixture.h"
#include "common/waits.h"
#include "file/filehashthread.h"

#include <QCryptographicHash>

namespace {

// What a hash thread reported, received on this thread as the upload task receives it.
struct Reports {
    // Each success is stored as "digest:type", so one comparison checks the type number along with
    // the digest; for example, a digest reported with type 0 becomes "<hex>:0".
    QStringList digests;
    QStringList failures;
    QList<QPair<qlonglong, qlonglong>> progress;

    // The receiver is the context of all three connections, so reports sent from the hash thread
    // are queued to the receiver's thread. The lists fill only while that thread processes events.
    Reports(FileHashThread &thread, QObject *receiver)
    {
        QObject::connect(&thread, &FileHashThread::signal_success, receiver,
                         [this](const QString &digest, int type) { digests << digest + ":" + QString::number(type); });
        QObject::connect(&thread, &FileHashThread::signal_fail, receiver,
                         [this](const QString &message) { failures << message; });
        QObject::connect(&thread, &FileHashThread::signal_loadProgress, receiver,
                         [this](qlonglong done, qlonglong total) { progress.append({done, total}); });
    }
    // A run counts as over once a digest or a failure has arrived; progress reports alone never
    // end it.
    bool ended() const { return !digests.isEmpty() || !failures.isEmpty(); }
};

} // namespace

class TestFileHashThread : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    QString fileWith(const QByteArray &content)
    {
        // The file is named after its size, so rows of equal size would share one path; every row
        // here has a different size.
        const QString path = dir.filePath(QString::number(content.size()) + ".bin");
        transferfixture::TransferFixture::writeLocal(path, content);
        return path;
    }

private slots:
    void digestsMatchSha1_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("one read") << 4096;
        // 10000 is 2 * 4096 + 1808, so the data does not end on a 4096-byte boundary.
        QTest::newRow("odd size") << 10000;
        // 9 * 1048576 + 77 is 9437261 bytes. That leaves 77 over any whole number of 4096-byte or
        // 1 MiB blocks, so the last block is short.
        QTest::newRow("several reads") << 9 * 1048576 + 77;
    }

    void digestsMatchSha1()
    {
        QFETCH(int, size);
        const QByteArray content = transferfixture::patterned(size);
        FileHashThread thread(fileWith(content));
        Reports reports(thread, this);
        thread.startHash();
        TRY_VERIFY(reports.ended());
        // Every size expects exactly one success, and its type is 0.
        QCOMPARE(reports.digests,
                 QStringList(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex() + ":0"));
        QVERIFY(reports.failures.isEmpty());
        // An empty file yields a digest but no progress report at all.
        if (size == 0) {
            QVERIFY(reports.progress.isEmpty());
            QCOMPARE(reports.digests, QStringList("da39a3ee5e6b4b0d3255bfef95601890afd80709:0"));
            return;
        }
        // Rising counts, the last one the whole file.
        qlonglong last = 0;
        // Each count must be strictly above the one before, and each must carry the full size as
        // its total; for 10000 bytes, every total is 10000.
        for (const auto &step : qAsConst(reports.progress)) {
            QVERIFY(step.first > last);
            QCOMPARE(step.second, qlonglong(size));
            last = step.first;
        }
        QCOMPARE(last, qlonglong(size));
    }

    void missingFileFails()
    {
        FileHashThread thread(dir.filePath("missing.bin"));
        Reports reports(thread, this);
        thread.startHash();
        TRY_VERIFY(reports.ended());
        QCOMPARE(reports.failures, QStringList("File open error."));
        QVERIFY(reports.progress.isEmpty() && reports.digests.isEmpty());
    }

    // A read that gets nothing before the end ends the run instead of looping.
    void fileThatShrinksFails()
    {
        const QString path = dir.filePath("shrinking.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // qint64(2) << 30 is 2 GiB. The resize leaves the file sparse, so the run is long but its
        // reads return zeros.
        QVERIFY(file.resize(qint64(2) << 30)); // sparse: reads fast, takes a while
        file.close();
        FileHashThread thread(path);
        Reports reports(thread, this);
        thread.startHash();
        // Waiting for the first progress (or an end) makes the truncation on the next line land
        // while the run is under way.
        TRY_VERIFY(!reports.progress.isEmpty() || reports.ended());
        QVERIFY(QFile::resize(path, 0));
        TRY_VERIFY(reports.ended());
        QCOMPARE(reports.failures, QStringList("File read error."));
        QVERIFY(reports.digests.isEmpty());
    }

    void stopEndsTheRunWithoutASignal()
    {
        const QString path = dir.filePath("large.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // qint64(4) << 30 is 4 GiB, far too large to finish before stopHash is called on the next
        // lines.
        QVERIFY(file.resize(qint64(4) << 30));
        file.close();
        FileHashThread thread(path);
        Reports reports(thread, this);
        thread.startHash();
        thread.stopHash();
        QVERIFY(thread.isFinished());
        // qWait processes events for 50 ms, so any queued report would arrive before the check
        // that none came.
        QTest::qWait(50);
        QVERIFY(!reports.ended());
        // A second stop, after the end, changes nothing.
        thread.stopHash();
        QVERIFY(thread.isFinished());
    }
};

TOVRIN_TEST_MAIN(TestFileHashThread)
#include "tst_filehashthread.moc"
