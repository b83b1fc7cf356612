/*
 * Checks setFileTimes and fileCreationTime on real files and folders in temporary folders. Each
 * test sets creation, last read and modified times, then reads creation back through
 * fileCreationTime and the other two through QFileInfo. The cases are: a rename and an append keep
 * the creation time; a file never given times reports its own; a ramfs without user attributes
 * still gets the other two times; a read-only file keeps its mode; kKeepFileTime leaves those
 * times as they were; and a missing path fails with -1.
 */
#include "platform/filetimes.h"
#include "common/filemode.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "common/unprivileged-owner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/mount.h>

namespace {

// A ramfs keeps no user attributes, as vfat, NFSv3 and many FUSE mounts do.
// Mounted where only this thread sees it; false where that needs more than
// the test has (root).
bool mountRamfs(const QString &folder)
{
    // Each step depends on the one before it, and && stops at the first failure. unshare gives
    // this thread its own mount namespace. The recursive private remount keeps later mounts from
    // propagating out of it. Only then is ramfs mounted over folder.
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
           && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
           && ::mount("none", QFile::encodeName(folder).constData(), "ramfs", 0, nullptr) == 0;
}

} // namespace

class TestFileTimes : public QObject
{
    Q_OBJECT
private:
    // QVERIFY and QCOMPARE in a helper return only from the helper. A failure here is recorded,
    // but the calling test goes on to its own checks.
    static void writeFile(const QString &path, const QByteArray &data, QIODevice::OpenMode mode)
    {
        QFile file(path);
        QVERIFY(file.open(mode));
        QCOMPARE(file.write(data), qint64(data.size()));
    }

private slots:
    // Each row runs setTimesAreReadBack once, first on a plain file and then on a folder.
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
        // The three times are 100 seconds apart, so swapping any two of them shows up as a wrong
        // value below.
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
        // All three times are equal. The later check that modification moved past 1400000000
        // therefore shows that the append changed it while creation stayed.
        QVERIFY(setFileTimes(path, 1400000000, 1400000000, 1400000000));
        const QString renamed = dir.filePath("b.txt");
        QVERIFY(QFile::rename(path, renamed));
        // Append adds "more" after "abc" on the renamed path, so the write goes to the same file
        // under its new name.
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
        // One second of slack on each side covers the truncation of both clock readings to whole
        // seconds.
        QVERIFY(created >= before - 1);
        QVERIFY(created <= QDateTime::currentSecsSinceEpoch() + 1);
    }

    // The creation time needs a user attribute; where the file system keeps
    // none it is left out, and the other two times are set all the same.
    void fileSystemWithoutUserAttributesGetsTheOtherTimes()
    {
        QTemporaryDir dir;
        // Without root, or where any mount step fails, the test goes to SKIP_UNLESS_CI instead of
        // running.
        if (!mountRamfs(dir.path()))
            SKIP_UNLESS_CI("needs a mounted file system without user attributes (ramfs, as root)");
        const QString path = dir.filePath("f.txt");
        writeFile(path, "abc", QIODevice::WriteOnly);
        // The value starts at -1, so comparing it with 0 proves that setFileTimes wrote the error
        // out.
        int error = -1;
        QVERIFY(setFileTimes(path, 1500000000, 1500000100, 1500000200, &error));
        QCOMPARE(error, 0);
        const QFileInfo info(path);
        QCOMPARE(info.lastRead().toSecsSinceEpoch(), qint64(1500000100));
        QCOMPARE(info.lastModified().toSecsSinceEpoch(), qint64(1500000200));
        // The ramfs is unmounted before dir is destroyed, so QTemporaryDir removes the folder that
        // lies under it.
        QVERIFY(::umount(QFile::encodeName(dir.path()).constData()) == 0);
    }

    // A read-only file of the user's own (copied from a read-only source)
    // gets all three times, and stays read-only.
    void readOnlyFileGetsItsTimes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("ro.txt");
        writeFile(path, "abc", QIODevice::WriteOnly);
        // The file is set to mode 0444, and the last check compares the mode against this value.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        testenv::UnprivilegedOwner owner(dir.path(), {path});
        QVERIFY(owner.isReady());
        QVERIFY(setFileTimes(path, 1500000000, 1500000000, 1500000000));
        QCOMPARE(fileCreationTime(path), qint64(1500000000));
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), qint64(1500000000));
        // The mode must still be 0444: setting the times may not leave write permission behind.
        QCOMPARE(testenv::fileMode(path), 0444);
    }

    void keptTimesStay()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("k.txt");
        writeFile(path, "abc", QIODevice::WriteOnly);
        QVERIFY(setFileTimes(path, 1500000000, 1500000100, 1500000200));
        // Only the creation time changes. kKeepFileTime leaves last read at …100 and modified at
        // …200 from the first call.
        QVERIFY(setFileTimes(path, 1400000000, kKeepFileTime, kKeepFileTime));
        QCOMPARE(fileCreationTime(path), qint64(1400000000));
        QCOMPARE(QFileInfo(path).lastRead().toSecsSinceEpoch(), qint64(1500000100));
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), qint64(1500000200));
    }

    void missingPathFails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing");
        // A missing path makes setFileTimes fail, and the check below shows it does not create the
        // path either.
        QVERIFY(!setFileTimes(path, 1, 1, 1));
        QCOMPARE(fileCreationTime(path), qint64(-1));
        QVERIFY(!QFileInfo::exists(path));
    }
};

TOVRIN_TEST_MAIN(TestFileTimes)
#include "tst_filetimes.moc"
