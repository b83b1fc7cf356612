// Placing a finished download on file systems that refuse what a local disk
// allows: a rename that takes no flags (FUSE, NFS) and no links at all
// (vfat, FUSE without them). This program's own stand-ins for the rename
// and link calls refuse as such a file system does.

#include "common/testmain.h"
#include "common/transferfixture.h"
#include "common/waits.h"
#include "file/ctranapigather/partial-file-placer.h"
#include "platform/hidden-copies.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

int flagsRefusal = 0;    // errno of a rename asked with flags; 0: as the system does
int linkRefusal = 0;     // errno of every link; 0: as the system does
bool otherMount = false; // the partial file's own rename (by path) crosses mounts

template <typename Function>
Function next(const char *symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

int refuse(int error)
{
    errno = error;
    return -1;
}

} // namespace

extern "C" {

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    if (otherMount && fromFolder == AT_FDCWD)
        return refuse(EXDEV);
    if (flags != 0 && flagsRefusal != 0)
        return refuse(flagsRefusal);
    using Call = int (*)(int, const char *, int, const char *, unsigned int);
    return next<Call>("renameat2")(fromFolder, from, toFolder, to, flags);
}

int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    if (linkRefusal != 0)
        return refuse(linkRefusal);
    using Call = int (*)(int, const char *, int, const char *, int);
    return next<Call>("linkat")(fromFolder, from, toFolder, to, flags);
}

} // extern "C"

using transferfixture::TransferFixture;

class TestPlacingRefusals : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;

    QString folder() const { return dir->filePath("cache"); }
    QString partial() const { return dir->filePath("a.txt.x.partial"); }

    // Places the partial file (holding content) as a.txt; true when placed.
    bool place(const QByteArray &content)
    {
        PartialFilePlacer placer;
        return TransferFixture::place(placer, partial(), content, folder(), "a.txt");
    }

    QStringList filesIn() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(folder()));
        flagsRefusal = EINVAL;
        linkRefusal = 0;
        otherMount = false;
    }

    // A file system without links falls back to a rename once the name is
    // seen to be free, an older copy moved aside first. A refusal that is
    // about the folder itself (no room, no right to write) fails the
    // placing: the older copy stays, and the partial file for another try.
    void placedWhereLinksAreRefused_data()
    {
        QTest::addColumn<int>("linkError");
        QTest::addColumn<bool>("olderCopy");
        QTest::addColumn<bool>("placed");
        QTest::newRow("ENOSYS") << ENOSYS << false << true;
        QTest::newRow("ENOSYS over an older copy") << ENOSYS << true << true;
        QTest::newRow("EPERM, as vfat") << EPERM << true << true;
        QTest::newRow("EOPNOTSUPP") << EOPNOTSUPP << false << true;
        QTest::newRow("EMLINK") << EMLINK << false << true;
        QTest::newRow("a code no list names") << EPROTO << true << true;
        QTest::newRow("no room") << ENOSPC << true << false;
        QTest::newRow("no quota") << EDQUOT << false << false;
        QTest::newRow("read-only") << EROFS << true << false;
        QTest::newRow("no right to write") << EACCES << false << false;
    }

    void placedWhereLinksAreRefused()
    {
        QFETCH(int, linkError);
        QFETCH(bool, olderCopy);
        QFETCH(bool, placed);
        if (olderCopy)
            TransferFixture::writeLocal(folder() + "/a.txt", "older copy");
        linkRefusal = linkError;
        QCOMPARE(place("downloaded"), placed);
        linkRefusal = 0;
        const QStringList files = filesIn();
        if (!placed) {
            QCOMPARE(files, olderCopy ? QStringList("a.txt") : QStringList());
            if (olderCopy)
                QCOMPARE(TransferFixture::readLocal(folder() + "/a.txt"), QByteArray("older copy"));
            QCOMPARE(TransferFixture::readLocal(partial()), QByteArray("downloaded"));
            return;
        }
        QCOMPARE(TransferFixture::readLocal(folder() + "/a.txt"), QByteArray("downloaded"));
        QVERIFY(!QFileInfo::exists(partial()));
        QCOMPARE(files.size(), olderCopy ? 2 : 1);
        if (olderCopy)
            QCOMPARE(TransferFixture::readLocal(folder() + "/" + files.at(files.at(0) == "a.txt" ? 1 : 0)),
                     QByteArray("older copy"));
    }

    // Copied across mounts, a download goes to a hidden name first; the
    // hidden copies a crash left in that folder go with it. A person's own
    // file named in the same way stays, as does a hidden copy of an earlier
    // build, which bears no mark of this program.
    void onlyHiddenCopiesThisProgramMadeAreRemoved()
    {
        otherMount = true;
        const QString leftover = platform::hiddenCopyName("gone.txt");
        const QStringList others = {".notes.txt.Ab3dE6gH.partial", ".x.20240115.partial"};
        TransferFixture::writeLocal(folder() + "/" + leftover, "left by a crash");
        for (const QString &name : others)
            TransferFixture::writeLocal(folder() + "/" + name, "a person's own");
        QVERIFY(place("downloaded"));
        QCOMPARE(TransferFixture::readLocal(folder() + "/a.txt"), QByteArray("downloaded"));
        QCOMPARE(filesIn(), QStringList(others) << "a.txt");
        for (const QString &name : others)
            QCOMPARE(TransferFixture::readLocal(folder() + "/" + name), QByteArray("a person's own"));
    }
};

TOVRIN_TEST_MAIN(TestPlacingRefusals)
#include "tst_placingrefusals.moc"
