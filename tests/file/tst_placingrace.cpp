// Placing a finished download at its target while another program writes
// that folder: a file that appears at the target while the download is
// being placed is never replaced. The file appears at the very moment a
// rename onto the target is asked for, through this program's own stand-in
// for the rename calls.

#include "common/testmain.h"
#include "common/transferfixture.h"
#include "common/waits.h"
#include "file/ctranapigather/partial-file-placer.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The name at which a file appears once, just before a rename onto it.
QByteArray racedName;

void appearBeforeRenameOnto(int folder, const char *to)
{
    if (racedName.isEmpty() || racedName != QByteArray(to))
        return;
    const int fd = ::openat(folder, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return; // something is there already: wait for a rename that finds it free
    racedName.clear();
    const char text[] = "appeared meanwhile";
    const ssize_t wrote = ::write(fd, text, sizeof(text) - 1);
    Q_UNUSED(wrote);
    ::close(fd);
}

template <typename Function>
Function next(const char *symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

} // namespace

extern "C" {

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    appearBeforeRenameOnto(toFolder, to);
    using Call = int (*)(int, const char *, int, const char *, unsigned int);
    return next<Call>("renameat2")(fromFolder, from, toFolder, to, flags);
}

int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    appearBeforeRenameOnto(toFolder, to);
    using Call = int (*)(int, const char *, int, const char *);
    return next<Call>("renameat")(fromFolder, from, toFolder, to);
}

} // extern "C"

class TestPlacingRace : public QObject
{
    Q_OBJECT

    // Places a partial file holding content as name in folder; true when placed.
    static bool place(PartialFilePlacer &placer, const QString &folder, const QString &name, const QByteArray &content)
    {
        return transferfixture::TransferFixture::place(placer, folder + "/../" + name + ".x.partial", content, folder,
                                                       name);
    }

    static QStringList filesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

private slots:
    // No file was there when placing began: the one that appeared is moved
    // aside like an older copy, and the download takes the name.
    void fileAppearingAtAFreeTargetIsKept()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("cache");
        QVERIFY(QDir().mkpath(folder));
        racedName = "a.txt";
        PartialFilePlacer placer;
        QVERIFY(place(placer, folder, "a.txt", "downloaded"));
        QVERIFY2(racedName.isEmpty(), "no rename onto the target was asked for");
        QCOMPARE(transferfixture::TransferFixture::readLocal(folder + "/a.txt"), QByteArray("downloaded"));
        QVERIFY(!placer.movedAside().isEmpty());
        QCOMPARE(transferfixture::TransferFixture::readLocal(placer.movedAside()), QByteArray("appeared meanwhile"));
        QCOMPARE(filesIn(folder).size(), 2);
    }

    // An older copy was there and has been moved aside when another file
    // appears: that file stays at the name, the older copy is kept, and the
    // download is not placed (its partial file stays for another try).
    void fileAppearingAfterTheOlderCopyWentAsideIsKept()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("cache");
        transferfixture::TransferFixture::writeLocal(folder + "/a.txt", "older copy");
        racedName = "a.txt";
        PartialFilePlacer placer;
        QVERIFY(!place(placer, folder, "a.txt", "downloaded"));
        QVERIFY2(racedName.isEmpty(), "no rename onto the target was asked for");
        QCOMPARE(transferfixture::TransferFixture::readLocal(folder + "/a.txt"), QByteArray("appeared meanwhile"));
        const QStringList files = filesIn(folder);
        QCOMPARE(files.size(), 2);
        const QString aside = files.at(files.at(0) == "a.txt" ? 1 : 0);
        QCOMPARE(transferfixture::TransferFixture::readLocal(folder + "/" + aside), QByteArray("older copy"));
        QCOMPARE(transferfixture::TransferFixture::readLocal(dir.filePath("a.txt.x.partial")), QByteArray("downloaded"));
    }
};

TOVRIN_TEST_MAIN(TestPlacingRace)
#include "tst_placingrace.moc"
