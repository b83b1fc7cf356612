/*
 * Exercises shellFileOperation, which copies or moves a list of sources into a destination folder.
 * Each test gets a fresh folder below home, where init builds src from kSources and an empty dest,
 * and cleanup deletes it all. Trees are written with makeTree and compared with readTree, both in
 * the same notation. Failures are forced by a file size limit, or by readhook callbacks that fail
 * a read, cancel, or create a name mid-copy. One test reruns this binary as a child with the
 * library named by TOVRIN_OWN_MOUNT_LIB preloaded. Results are a ShellFileStatus, an error text
 * and a target list, with an empty entry for each item that did not arrive.
 */
#include "common/child-process.h"
#include "common/preload.h"
#include "common/read-hook.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "platform/hidden-copies.h"
#include "platform/shell-file-operation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Tree = QMap<QString, QByteArray>;

// Entries relative to root: "name/" is a folder, "name@" a link to the
// value, "name|" a pipe, anything else a file with the value as content.
void makeTree(const QString &root, const Tree &tree)
{
    // QMap iterates in key order, so a folder's "name/" key comes before its entries. Files are
    // opened without mkpath, so a file's folder must already exist or be listed in the tree.
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        QString name = it.key();
        // path drops the one-sign suffix and is used only by the three suffixed kinds. Plain files
        // use the whole name.
        const QString path = root + QLatin1Char('/') + name.left(name.size() - 1);
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(path));
        } else if (name.endsWith(QLatin1Char('@'))) {
            // The value is used verbatim as the link target, so a link may dangle, as with
            // "/nowhere".
            QVERIFY(QFile::link(QString::fromUtf8(it.value()), path));
        } else if (name.endsWith(QLatin1Char('|'))) {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QFile file(root + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(it.value()), qint64(it.value().size()));
        }
    }
}

// The tree below root in the notation of makeTree, links not followed.
Tree readTree(const QString &root)
{
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = QDir(root).relativeFilePath(path);
        // isSymLink is checked first because isDir and isFile follow links. A link to a folder
        // would otherwise be recorded as a folder.
        if (info.isSymLink()) {
            tree.insert(name + QLatin1Char('@'), QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            tree.insert(name + QLatin1Char('/'), QByteArray());
        } else if (info.isFile()) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            tree.insert(name, file.readAll());
        } else {
            // Anything that is neither a link, a folder nor a file, such as a fifo, is recorded as
            // a pipe. This lets makeTree and readTree round-trip.
            tree.insert(name + QLatin1Char('|'), QByteArray());
        }
    }
    return tree;
}

dev_t deviceOf(const QString &path)
{
    struct stat info;
    // Failure gives dev_t(-1), so two paths that both fail to stat compare equal. sourcesElsewhere
    // then returns an empty path.
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(-1);
}

// Writes past limit bytes fail with EFBIG while this is alive.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        // The current limits are saved before lowering and restored by the destructor.
        getrlimit(RLIMIT_FSIZE, &m_old);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lowered = m_old;
        // Only the soft limit is lowered and the hard limit is kept, which lets the destructor
        // raise the soft limit back.
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    struct rlimit m_old;
    void (*m_oldHandler)(int);
};

// The resolved path of a file, as a read of it names it.
QByteArray resolved(const QString &path)
{
    // canonicalFilePath resolves links and returns an empty string for a path that does not exist.
    return QFile::encodeName(QFileInfo(path).canonicalFilePath());
}

// The entries of folder, hidden ones too.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A file of a megabyte: a copy of it takes many blocks.
QByteArray big()
{
    QByteArray data(1 << 20, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 4099);
    return data;
}

// A copy of this test started with this set carries out one operation as
// argv gives it ("copy" or "move", the destination, the names joined by "/"
// or "", then the sources) and prints its status, with the stand-in for a
// file system without rename flags or links preloaded.
const char kOperationChild[] = "TOVRIN_SHELL_OPERATION_CHILD";
// "<file>\n<path>": the moment file is read, a file appears at path.
const char kAppearVariable[] = "TOVRIN_SHELL_OPERATION_APPEAR";

int operateAsChild(int argc, char **argv)
{
    // argv holds the program, the operation, the destination, the joined names and at least one
    // source. With fewer than five entries there is no source, and the child exits with 2.
    if (argc < 5)
        return 2;
    QFile maps(QStringLiteral("/proc/self/maps"));
    // The preloaded library is recognised by a name in /proc/self/maps. The printed line is what
    // the parent checks for.
    if (maps.open(QIODevice::ReadOnly) && maps.readAll().contains("tovrin_own_mount"))
        std::printf("stand-in loaded\n");
    const QStringList appear = qEnvironmentVariable(kAppearVariable).split(QLatin1Char('\n'));
    // The hook is armed only when the variable splits into exactly two lines. An unset variable
    // splits into one empty entry and arms nothing.
    if (appear.size() == 2) {
        const QString path = appear.at(1);
        // The callback creates path only if nothing is there yet, then returns 0 where other hooks
        // return EIO to fail the read.
        readhook::arm(resolved(appear.at(0)), 0, [path] {
            QFile file(path);
            if (!file.exists() && file.open(QIODevice::WriteOnly))
                file.write("appeared meanwhile");
            return 0;
        });
    }
    QStringList sources;
    for (int i = 4; i < argc; ++i)
        sources << QFile::decodeName(argv[i]);
    const QString names = QFile::decodeName(argv[3]);
    // Any operation other than "copy" is a move. An empty names argument gives an empty list, so
    // no exact names are imposed.
    const ShellFileStatus status =
        shellFileOperation(qstrcmp(argv[1], "copy") == 0 ? ShellFileOp::Copy : ShellFileOp::Move, sources,
                           QFile::decodeName(argv[2]), nullptr, nullptr,
                           names.isEmpty() ? QStringList() : names.split(QLatin1Char('/')));
    // The status is printed as its integer, and the parent looks for "status N" in the output.
    std::printf("status %d\n", int(status));
    return 0;
}

// The tree includes a hidden file, an empty folder and a name with %, &, :, a backslash and a |.
// Because that name ends in ".txt", makeTree still makes it a file.
const Tree kSources = {
    {"a.txt", "alpha"},
    {"dir/", ""},
    {"dir/b.txt", "beta"},
    {"dir/sub/", ""},
    {"dir/sub/.hidden", "gamma"},
    {"dir/50%1 a&b: c\\d|e.txt", "delta"},
    {"dir/empty/", ""},
};

} // namespace

class TestShellFileOperation : public QObject
{
    Q_OBJECT

private:
    // Allocated in init and deleted in cleanup, so each test starts with a new folder.
    QTemporaryDir *m_dir = nullptr;
    QString m_src;
    QString m_dest;

    QString src(const QString &name) const { return m_src + QLatin1Char('/') + name; }

    // The sources' tree made again in other, on another file system than
    // the destination's: its path, or an empty one where there is none.
    QString sourcesElsewhere(const QTemporaryDir &other) const
    {
        // An invalid other, or one on the same device as m_dest, gives an empty path, and callers
        // then skip.
        if (!other.isValid() || deviceOf(other.path()) == deviceOf(m_dest))
            return QString();
        makeTree(other.path(), kSources);
        return other.path();
    }

private slots:
    void init()
    {
        // QTemporaryDir fills in XXXXXX with a unique suffix below the home folder.
        m_dir = new QTemporaryDir(QDir::homePath() + QStringLiteral("/op-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_src = m_dir->filePath(QStringLiteral("src"));
        m_dest = m_dir->filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(m_src));
        QVERIFY(QDir().mkpath(m_dest));
        makeTree(m_src, kSources);
    }
    void cleanup()
    {
        delete m_dir;
        m_dir = nullptr;
    }

    void copiesFilesAndFoldersKeepingTheSources()
    {
        QFileInfo before(src("a.txt"));
        QString error;
        QCOMPARE(shellFileOperation(ShellFileOp::Copy, {src("a.txt"), src("dir")}, m_dest, &error),
                 ShellFileStatus::Done);
        QVERIFY(error.isEmpty());
        // Copying a.txt and dir into an empty dest reproduces kSources exactly, hidden file and
        // empty folder included.
        QCOMPARE(readTree(m_dest), kSources);
        QCOMPARE(readTree(m_src), kSources);
        // The copy keeps the source's modification time.
        QCOMPARE(QFileInfo(m_dest + "/a.txt").lastModified(), before.lastModified());
    }

    void movesWithinOneFileSystem()
    {
        // A source given with a trailing slash, "dir/", is still taken as the folder.
        QCOMPARE(shellFileOperation(ShellFileOp::Move, {src("a.txt"), src("dir/")}, m_dest, nullptr),
                 ShellFileStatus::Done);
        QCOMPARE(readTree(m_dest), kSources);
        // After the move src itself remains but is empty, so both items left it.
        QVERIFY(readTree(m_src).isEmpty());
    }

    void anEmptyListIsDone()
    {
        // An empty source list is Done with nothing to carry.
        QCOMPARE(shellFileOperation(ShellFileOp::Move, {}, m_dest, nullptr), ShellFileStatus::Done);
    }

    // A taken name is never replaced: the item arrives under the first free name.
    void takenNamesGetAFreeName_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("source");
        QTest::addColumn<Tree>("existing");
        QTest::addColumn<QString>("arrived");
        const Tree twoTaken = {{"a.txt", "old"}, {"a (1).txt", "older"}};
        const Tree folderTaken = {{"dir/", ""}, {"dir/keep", "k"}};
        // Each row is added twice, tagged "copy " or "move ", and op is passed as an int.
        for (const int op : {int(ShellFileOp::Copy), int(ShellFileOp::Move)}) {
            const QByteArray tag = op == int(ShellFileOp::Copy) ? "copy " : "move ";
            QTest::newRow(tag + "file") << op << "a.txt" << Tree{{"a.txt", "old"}} << "a (1).txt";
            QTest::newRow(tag + "file, two taken") << op << "a.txt" << twoTaken << "a (2).txt";
            QTest::newRow(tag + "folder") << op << "dir" << folderTaken << "dir (1)";
            // For a dot file the whole name is the stem, so the number goes at the end.
            QTest::newRow(tag + "dot file") << op << "dir/sub/.hidden" << Tree{{".hidden", "x"}} << ".hidden (1)";
            QTest::newRow(tag + "signs the bridge and Qt's texts use")
                << op << "dir/50%1 a&b: c\\d|e.txt" << Tree{{"50%1 a&b: c\\d|e.txt", "x"}}
                << "50%1 a&b: c\\d|e (1).txt";
        }
    }
    void takenNamesGetAFreeName()
    {
        QFETCH(int, op);
        QFETCH(QString, source);
        QFETCH(Tree, existing);
        QFETCH(QString, arrived);
        makeTree(m_dest, existing);
        // readTree on a file path lists nothing, so an empty result marks the source as a file
        // rather than a folder.
        const Tree sourceBefore = readTree(src(source));

        QCOMPARE(shellFileOperation(ShellFileOp(op), {src(source)}, m_dest, nullptr), ShellFileStatus::Done);

        Tree expected = existing;
        const QString target = m_dest + QLatin1Char('/') + arrived;
        if (sourceBefore.isEmpty()) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), kSources.value(source));
        } else {
            QCOMPARE(readTree(target), sourceBefore);
        }
        for (auto it = existing.cbegin(); it != existing.cend(); ++it)
            QCOMPARE(readTree(m_dest).value(it.key()), it.value());
        // The source is still there only after a copy.
        QCOMPARE(QFileInfo::exists(src(source)), op == int(ShellFileOp::Copy));
    }

    void copyIntoTheSameFolderMakesASecondFile()
    {
        QCOMPARE(shellFileOperation(ShellFileOp::Copy, {src("a.txt")}, m_src, nullptr), ShellFileStatus::Done);
        // Both files now hold "alpha": the original and "a (1).txt" beside it.
        QCOMPARE(readTree(m_src).value("a (1).txt"), QByteArray("alpha"));
        QCOMPARE(readTree(m_src).value("a.txt"), QByteArray("alpha"));
    }

    void moveIntoTheSameFolderLeavesItThere()
    {
        // Moving b.txt into the folder it already lives in is Done and changes nothing.
        QCOMPARE(shellFileOperation(ShellFileOp::Move, {src("dir/b.txt")}, src("dir"), nullptr),
                 ShellFileStatus::Done);
        QCOMPARE(readTree(m_src), kSources);
    }

    // A list or destination that is no use as a whole is refused before
    // anything is touched. Names are below the source folder; "=" keeps the
    // rest verbatim.
    void refusedBeforeAnythingIsTouched_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<Tree>("extra");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorPart");
        const int badSource = int(ShellFileStatus::BadSource);
        const int badDest = int(ShellFileStatus::BadDestination);
        // A destination of "=" stands for m_dest. Any other value goes through resolve.
        const QString dest = QStringLiteral("=");
        QTest::newRow("relative, as from a split name")
            << QStringList{"a.txt", "= Jerry.txt"} << dest << Tree() << badSource << "not an absolute path";
        QTest::newRow("climbing") << QStringList{"a.txt", "dir/../a.txt"} << dest << Tree() << badSource << "climbs";
        QTest::newRow("root folder") << QStringList{"=/"} << dest << Tree() << badSource << "root";
        QTest::newRow("destination missing") << QStringList{"a.txt"} << "none" << Tree() << badDest
                                             << "not an existing folder";
        QTest::newRow("destination a file") << QStringList{"a.txt"} << "a.txt" << Tree() << badDest
                                            << "not an existing folder";
        // "=dest" resolves to the bare name "dest", which is relative.
        QTest::newRow("destination relative") << QStringList{"a.txt"} << "=dest" << Tree() << badDest
                                              << "not an existing folder";
        // Using dir as the destination would put the source dir into itself.
        QTest::newRow("into itself") << QStringList{"a.txt", "dir"} << "dir" << Tree() << badDest << "into itself";
        QTest::newRow("into its own sub-folder") << QStringList{"a.txt", "dir"} << "dir/sub" << Tree() << badDest
                                                 << "into itself";
    }
    void refusedBeforeAnythingIsTouched()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, dest);
        QFETCH(Tree, extra);
        QFETCH(int, status);
        QFETCH(QString, errorPart);
        makeTree(m_src, extra);
        // A leading "=" keeps the rest as given. Any other name is taken below m_src.
        const auto resolve = [this](const QString &name) {
            return name.startsWith(QLatin1Char('=')) ? name.mid(1) : src(name);
        };
        for (QString &source : sources)
            source = resolve(source);
        const QString destDir = dest == QLatin1String("=") ? m_dest : resolve(dest);
        const Tree srcBefore = readTree(m_src);
        const Tree destBefore = readTree(m_dest);

        // Copy and move must both refuse with the same status and error, leaving both trees as
        // they were.
        for (const ShellFileOp op : {ShellFileOp::Copy, ShellFileOp::Move}) {
            QString error;
            QCOMPARE(int(shellFileOperation(op, sources, destDir, &error)), status);
            QVERIFY2(error.contains(errorPart), qPrintable(error));
            QCOMPARE(readTree(m_src), srcBefore);
            QCOMPARE(readTree(m_dest), destBefore);
        }
    }

    // An item that cannot be carried stays as it was, and the one after it
    // goes all the same; targets tell which went where.
    void anItemThatCannotBeCarriedStopsNoOther_data()
    {
        QTest::addColumn<QString>("item"); // the first source, below the source folder
        QTest::addColumn<Tree>("extra");
        QTest::addColumn<QString>("named"); // the exact name the item is to take; "" for none
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorPart");
        const int badSource = int(ShellFileStatus::BadSource);
        QTest::newRow("missing") << "nothing" << Tree() << "" << badSource << "No such file";
        QTest::newRow("link") << "ln" << Tree{{"ln@", "/etc"}} << "" << badSource << "ln is a link";
        QTest::newRow("dangling link") << "ln" << Tree{{"ln@", "/nowhere"}} << "" << badSource << "ln is a link";
        QTest::newRow("link deep in a folder") << "dir" << Tree{{"dir/sub/out@", "/etc"}} << "" << badSource
                                               << "dir/sub/out is a link";
        QTest::newRow("pipe in a folder") << "dir" << Tree{{"dir/p|", ""}} << "" << badSource << "special file";
        QTest::newRow("its name taken") << "dir/b.txt" << Tree() << "taken.txt" << int(ShellFileStatus::Failed)
                                        << "no free name for taken.txt";
    }
    void anItemThatCannotBeCarriedStopsNoOther()
    {
        QFETCH(QString, item);
        QFETCH(Tree, extra);
        QFETCH(QString, named);
        QFETCH(int, status);
        QFETCH(QString, errorPart);
        makeTree(m_src, extra);
        const Tree taken{{"taken.txt", "someone else's"}};
        makeTree(m_dest, taken);
        // With a name given, the first item must take exactly "taken.txt", which already exists in
        // dest, while a.txt keeps its own name.
        const QStringList names = named.isEmpty() ? QStringList() : QStringList{named, "a.txt"};
        const Tree before = readTree(m_src);

        for (const ShellFileOp op : {ShellFileOp::Copy, ShellFileOp::Move}) {
            QString error;
            QStringList targets;
            // a.txt is listed after the failing item and must arrive anyway.
            QCOMPARE(int(shellFileOperation(op, {src(item), src("a.txt")}, m_dest, &error, &targets, names)), status);
            QVERIFY2(error.contains(errorPart), qPrintable(error));
            // The failed item gets an empty target, and a.txt gets its destination path.
            QCOMPARE(targets, (QStringList{QString(), m_dest + "/a.txt"}));
            Tree left = before;
            if (op == ShellFileOp::Move)
                left.remove("a.txt");
            QCOMPARE(readTree(m_src), left);
            QCOMPARE(readTree(m_dest), (Tree{{"a.txt", "alpha"}, {"taken.txt", "someone else's"}}));
            // This restores the starting state for the next operation: dest loses a.txt and src
            // gets a.txt back, since a move removed it.
            QVERIFY(QFile::remove(m_dest + "/a.txt"));
            makeTree(m_src, {{"a.txt", "alpha"}});
        }
    }

    // Across file systems a move copies and then removes the source.
    void movesAcrossFileSystems()
    {
        // sourcesElsewhere uses this folder only if its device differs from dest's.
        QTemporaryDir other(QStringLiteral("/dev/shm/op-XXXXXX"));
        if (sourcesElsewhere(other).isEmpty())
            SKIP_UNLESS_CI("no second file system at /dev/shm");
        QCOMPARE(shellFileOperation(ShellFileOp::Move, {other.filePath("a.txt"), other.filePath("dir")}, m_dest,
                                    nullptr),
                 ShellFileStatus::Done);
        QCOMPARE(readTree(m_dest), kSources);
        QVERIFY(readTree(other.path()).isEmpty());
    }

    // A write that fails half-way undoes that item only and loses nothing.
    void failingHalfWayLosesNothing_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<bool>("acrossFileSystems");
        QTest::newRow("copy") << int(ShellFileOp::Copy) << false;
        QTest::newRow("move across file systems") << int(ShellFileOp::Move) << true;
    }
    void failingHalfWayLosesNothing()
    {
        QFETCH(int, op);
        QFETCH(bool, acrossFileSystems);
        QTemporaryDir other(QStringLiteral("/dev/shm/op-XXXXXX"));
        const QString from = acrossFileSystems ? sourcesElsewhere(other) : m_src;
        if (from.isEmpty())
            SKIP_UNLESS_CI("no second file system at /dev/shm");
        // 256 KiB is more than the 64 KiB limit, so writing big.bin fails. a.txt and the other
        // small files fit.
        makeTree(from, {{"dir/sub/big.bin", QByteArray(256 * 1024, 'x')}});
        const Tree before = readTree(from);

        QString error;
        ShellFileStatus status;
        {
            // The limit applies only to this call, so readTree and QTemporaryDir's removal run
            // without it.
            const FileSizeLimit limit(64 * 1024);
            status = shellFileOperation(ShellFileOp(op), {from + "/a.txt", from + "/dir"}, m_dest, &error);
        }
        QCOMPARE(status, ShellFileStatus::Failed);
        QVERIFY2(error.contains("big.bin"), qPrintable(error));
        // a.txt came first and is complete; dir is as it was, with no partial copy.
        Tree left = before;
        if (op == int(ShellFileOp::Move))
            left.remove("a.txt");
        QCOMPARE(readTree(from), left);
        QCOMPARE(readTree(m_dest), (Tree{{"a.txt", "alpha"}}));
    }

    // Hidden copies in a folder (written now, or left by a kill) are no
    // items of it: never carried, nor taken as a source.
    void hiddenCopiesAreNeverCarried()
    {
        const QString leftover = platform::hiddenCopyName("b.txt");
        // The leftover lies inside dir and is also passed as a second source of its own.
        makeTree(m_src, {{"dir/" + leftover, "half"}, {leftover, "half"}});
        QString error;
        QStringList targets;
        QCOMPARE(shellFileOperation(ShellFileOp::Copy, {src("dir"), src(leftover)}, m_dest, &error, &targets),
                 ShellFileStatus::BadSource);
        QVERIFY2(error.contains("hidden copy"), qPrintable(error));
        // dir arrives, while the leftover source gets an empty target.
        QCOMPARE(targets, (QStringList{m_dest + "/dir", QString()}));
        Tree expected;
        for (auto it = kSources.cbegin(); it != kSources.cend(); ++it) {
            if (it.key().startsWith("dir"))
                expected.insert(it.key(), it.value());
        }
        // dest holds exactly kSources' dir entries, so the leftover inside dir was not copied.
        QCOMPARE(readTree(m_dest), expected);
    }

    // A copy cut half-way (cancelled, or a read that fails) was written
    // under a hidden name, and leaves nothing in the destination: neither
    // its name nor the hidden copy. A move keeps its source. After a cancel
    // nothing more is carried; after a failure the next source goes.
    void aCopyCutHalfWayLeavesNothing_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("source"); // big.bin, or the folder holding it
        QTest::addColumn<bool>("cancelled"); // else the read fails
        QTest::addColumn<bool>("acrossFileSystems");
        const int copy = int(ShellFileOp::Copy);
        const int move = int(ShellFileOp::Move);
        QTest::newRow("copy of a file, cancelled") << copy << "big.bin" << true << false;
        QTest::newRow("copy of a file, read error") << copy << "big.bin" << false << false;
        QTest::newRow("copy of a folder, cancelled") << copy << "dir" << true << false;
        QTest::newRow("copy of a folder, read error") << copy << "dir" << false << false;
        QTest::newRow("move across file systems, cancelled") << move << "big.bin" << true << true;
        QTest::newRow("move of a folder across file systems, read error") << move << "dir" << false << true;
    }
    void aCopyCutHalfWayLeavesNothing()
    {
        QFETCH(int, op);
        QFETCH(QString, source);
        QFETCH(bool, cancelled);
        QFETCH(bool, acrossFileSystems);
        QTemporaryDir other(QStringLiteral("/dev/shm/op-XXXXXX"));
        const QString from = acrossFileSystems ? sourcesElsewhere(other) : m_src;
        if (from.isEmpty())
            SKIP_UNLESS_CI("no second file system at /dev/shm");
        // big.bin lies either at the top of the source tree or inside dir/sub.
        const QString held = source == "dir" ? "dir/sub/big.bin" : "big.bin";
        makeTree(from, {{held, big()}});
        const Tree before = readTree(from);

        std::atomic<bool> cancel{false};
        QStringList seen; // the destination when the copy was cut
        // On its first call the hook records dest's entries. It then either returns EIO to fail
        // the read, or sets cancel and returns 0.
        readhook::arm(resolved(from + "/" + held), 100000, [&]() -> int {
            if (seen.isEmpty())
                seen = entriesOf(m_dest);
            if (!cancelled)
                return EIO;
            cancel = true;
            return 0;
        });
        QString error;
        QStringList targets;
        // a.txt comes after the item that is cut. A cancel stops a.txt too, while a failure lets
        // it go.
        const ShellFileStatus status = shellFileOperation(ShellFileOp(op), {from + "/" + source, from + "/a.txt"},
                                                          m_dest, &error, &targets, QStringList(), &cancel);
        // Disarming keeps later reads in the test from being hooked.
        readhook::disarm();

        // At the cut, dest held exactly one entry, and it had a hidden copy name.
        QVERIFY2(seen.size() == 1 && platform::isHiddenCopyName(seen.first()), qPrintable(seen.join('|')));
        QVERIFY2(error.contains(held), qPrintable(error));
        Tree left = before;
        if (cancelled) {
            QCOMPARE(status, ShellFileStatus::Cancelled);
            // After a cancel neither item has a target and dest is empty: the hidden copy is gone
            // too.
            QCOMPARE(targets, (QStringList{QString(), QString()}));
            QCOMPARE(entriesOf(m_dest), QStringList());
        } else {
            QCOMPARE(status, ShellFileStatus::Failed);
            QCOMPARE(targets, (QStringList{QString(), m_dest + "/a.txt"}));
            QCOMPARE(readTree(m_dest), (Tree{{"a.txt", "alpha"}}));
            if (op == int(ShellFileOp::Move))
                left.remove("a.txt");
        }
        QCOMPARE(readTree(from), left);
    }

    // A file or folder that appears at the item's name while the item is
    // copied stays as it is: the copy takes the next free name, or, held to
    // its exact name, fails and leaves nothing.
    void aNameTakenWhileCopyingStays_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("named"); // "" for any free name
        QTest::addColumn<QString>("arrived"); // "" for none
        QTest::newRow("file") << "big.bin" << "" << "big (1).bin";
        QTest::newRow("file held to its name") << "big.bin" << "big.bin" << "";
        QTest::newRow("folder") << "dir" << "" << "dir (1)";
    }
    void aNameTakenWhileCopyingStays()
    {
        QFETCH(QString, source);
        QFETCH(QString, named);
        QFETCH(QString, arrived);
        const QString held = source == "dir" ? "dir/sub/big.bin" : "big.bin";
        makeTree(m_src, {{held, big()}});
        const Tree before = readTree(m_src);
        // What appears matches the kind of source: a folder holding a file, or a single file.
        const Tree appeared = source == "dir" ? Tree{{"dir/", ""}, {"dir/keep", "someone else's"}}
                                              : Tree{{"big.bin", "someone else's"}};
        // The hook writes the appeared entries into dest mid-copy, then disarms itself so it runs
        // only once.
        readhook::arm(resolved(src(held)), 100000, [&] {
            // Over anything the copy may have put there, as another program would.
            for (auto it = appeared.cbegin(); it != appeared.cend(); ++it) {
                QFile file(m_dest + "/" + it.key());
                if (!it.key().endsWith('/') && file.open(QIODevice::WriteOnly))
                    file.write(it.value());
                else
                    QDir().mkpath(file.fileName());
            }
            readhook::disarm();
            return 0;
        });
        QString error;
        const ShellFileStatus status = shellFileOperation(ShellFileOp::Copy, {src(source)}, m_dest, &error, nullptr,
                                                          named.isEmpty() ? QStringList() : QStringList{named});
        // Disarming again covers the case where the hook never ran.
        readhook::disarm();

        Tree expected = appeared;
        if (arrived.isEmpty()) {
            QCOMPARE(status, ShellFileStatus::Failed);
            QVERIFY2(error.contains("no free name"), qPrintable(error));
        } else {
            QCOMPARE(status, ShellFileStatus::Done);
            // An empty tree means the source was a file, so its content is expected under arrived.
            // Otherwise a folder with the same entries is expected.
            const Tree copied = readTree(src(source));
            if (copied.isEmpty())
                expected.insert(arrived, before.value(source));
            else
                expected.insert(arrived + "/", "");
            for (auto it = copied.cbegin(); it != copied.cend(); ++it)
                expected.insert(arrived + "/" + it.key(), it.value());
        }
        QCOMPARE(readTree(m_dest), expected);
        // A copy leaves the source unchanged.
        QCOMPARE(readTree(m_src), before);
    }

    // On a file system that takes no flags to a rename and has no links
    // (a FUSE mount, vfat: the preloaded stand-in), a copy is still placed
    // whole, and never over a name that appeared while it was written.
    void placedWholeWithoutRenameFlagsOrLinks_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("appears"); // a file appears at the name mid-copy
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("arrived");
        const int done = int(ShellFileStatus::Done);
        QTest::newRow("copy of a file") << "copy" << "a.txt" << "" << false << done << "a.txt";
        QTest::newRow("copy of a folder") << "copy" << "dir" << "" << false << done << "dir";
        QTest::newRow("move from another file system") << "move" << "a.txt" << "" << false << done << "a.txt";
        QTest::newRow("move of a folder from another file system") << "move" << "dir" << "" << false << done
                                                                   << "dir";
        QTest::newRow("name appearing") << "copy" << "a.txt" << "" << true << done << "a (1).txt";
        QTest::newRow("name appearing, held to it") << "copy" << "a.txt" << "a.txt" << true
                                                    << int(ShellFileStatus::Failed) << "";
        QTest::newRow("move, name appearing") << "move" << "a.txt" << "" << true << done << "a (1).txt";
    }
    void placedWholeWithoutRenameFlagsOrLinks()
    {
        QFETCH(QString, op);
        QFETCH(QString, source);
        QFETCH(QString, named);
        QFETCH(bool, appears);
        QFETCH(int, status);
        QFETCH(QString, arrived);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kOperationChild, "1");
        environment.insert("TOVRIN_OWN_MOUNT", QFileInfo(m_dest).canonicalFilePath());
        testenv::preload(&environment, "TOVRIN_OWN_MOUNT_LIB");
        // This is the file whose read in the child makes the source's name appear in dest.
        const QString firstRead = source == "dir" ? src("dir/b.txt") : src(source);
        if (appears)
            environment.insert(kAppearVariable, firstRead + "\n" + m_dest + "/" + source);
        const Tree before = readTree(src(source));
        QProcess child;
        child.setProcessEnvironment(environment);
        // The arguments match operateAsChild's argv[1] to argv[4]. An empty named gives the child
        // an empty list.
        child.start(QCoreApplication::applicationFilePath(), {op, m_dest, named, src(source)});
        QVERIFY(childprocess::waitForEnd(child, waits::kSucceedsMs));
        const QString problem = childprocess::endProblem(child, 0);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QByteArray output = child.readAllStandardOutput();
        // Without this line the child could pass using the ordinary file system instead of the
        // preloaded library.
        QVERIFY2(output.contains("stand-in loaded"), "the stand-in for the file system is not loaded");
        // Status is compared by its printed integer.
        QVERIFY2(output.contains("status " + QByteArray::number(status)), output.constData());

        Tree expected;
        if (appears)
            expected.insert(source, "appeared meanwhile");
        if (!arrived.isEmpty() && before.isEmpty())
            expected.insert(arrived, kSources.value(source));
        if (!arrived.isEmpty() && !before.isEmpty()) {
            expected.insert(arrived + "/", "");
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                expected.insert(arrived + "/" + it.key(), it.value());
        }
        QCOMPARE(readTree(m_dest), expected);
        // The source stays after a copy, or when nothing arrived.
        QCOMPARE(QFileInfo::exists(src(source)), op == "copy" || arrived.isEmpty());
    }
};

TOVRIN_TEST_MAIN_WITH_CHILD(TestShellFileOperation, kOperationChild, operateAsChild)
#include "tst_shellfileoperation.moc"
