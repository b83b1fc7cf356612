#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "platform/shell-file-operation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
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
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        QString name = it.key();
        const QString path = root + QLatin1Char('/') + name.left(name.size() - 1);
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(path));
        } else if (name.endsWith(QLatin1Char('@'))) {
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
        if (info.isSymLink()) {
            tree.insert(name + QLatin1Char('@'), QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            tree.insert(name + QLatin1Char('/'), QByteArray());
        } else if (info.isFile()) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            tree.insert(name, file.readAll());
        } else {
            tree.insert(name + QLatin1Char('|'), QByteArray());
        }
    }
    return tree;
}

dev_t deviceOf(const QString &path)
{
    struct stat info;
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(-1);
}

// Writes past limit bytes fail with EFBIG while this is alive.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lowered = m_old;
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

const Tree kSources = {
    {"a.txt", "alpha"},
    {"dir/", ""},
    {"dir/b.txt", "beta"},
    {"dir/sub/", ""},
    {"dir/sub/.hidden", "gamma"},
    {"dir/empty/", ""},
};

} // namespace

class TestShellFileOperation : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir *m_dir = nullptr;
    QString m_src;
    QString m_dest;

    QString src(const QString &name) const { return m_src + QLatin1Char('/') + name; }

private slots:
    void init()
    {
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
        QCOMPARE(readTree(m_dest), kSources);
        QCOMPARE(readTree(m_src), kSources);
        QCOMPARE(QFileInfo(m_dest + "/a.txt").lastModified(), before.lastModified());
    }

    void movesWithinOneFileSystem()
    {
        QCOMPARE(shellFileOperation(ShellFileOp::Move, {src("a.txt"), src("dir/")}, m_dest, nullptr),
                 ShellFileStatus::Done);
        QCOMPARE(readTree(m_dest), kSources);
        QVERIFY(readTree(m_src).isEmpty());
    }

    void anEmptyListIsDone()
    {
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
        for (const int op : {int(ShellFileOp::Copy), int(ShellFileOp::Move)}) {
            const QByteArray tag = op == int(ShellFileOp::Copy) ? "copy " : "move ";
            QTest::newRow(tag + "file") << op << "a.txt" << Tree{{"a.txt", "old"}} << "a (1).txt";
            QTest::newRow(tag + "file, two taken") << op << "a.txt" << twoTaken << "a (2).txt";
            QTest::newRow(tag + "folder") << op << "dir" << folderTaken << "dir (1)";
            QTest::newRow(tag + "dot file") << op << "dir/sub/.hidden" << Tree{{".hidden", "x"}} << ".hidden (1)";
        }
    }
    void takenNamesGetAFreeName()
    {
        QFETCH(int, op);
        QFETCH(QString, source);
        QFETCH(Tree, existing);
        QFETCH(QString, arrived);
        makeTree(m_dest, existing);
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
        QCOMPARE(QFileInfo::exists(src(source)), op == int(ShellFileOp::Copy));
    }

    void copyIntoTheSameFolderMakesASecondFile()
    {
        QCOMPARE(shellFileOperation(ShellFileOp::Copy, {src("a.txt")}, m_src, nullptr), ShellFileStatus::Done);
        QCOMPARE(readTree(m_src).value("a (1).txt"), QByteArray("alpha"));
        QCOMPARE(readTree(m_src).value("a.txt"), QByteArray("alpha"));
    }

    void moveIntoTheSameFolderLeavesItThere()
    {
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
        const QString dest = QStringLiteral("=");
        QTest::newRow("relative, as from a split name")
            << QStringList{"a.txt", "= Jerry.txt"} << dest << Tree() << badSource << "not an absolute path";
        QTest::newRow("climbing") << QStringList{"a.txt", "dir/../a.txt"} << dest << Tree() << badSource << "climbs";
        QTest::newRow("root folder") << QStringList{"=/"} << dest << Tree() << badSource << "root";
        QTest::newRow("destination missing") << QStringList{"a.txt"} << "none" << Tree() << badDest
                                             << "not an existing folder";
        QTest::newRow("destination a file") << QStringList{"a.txt"} << "a.txt" << Tree() << badDest
                                            << "not an existing folder";
        QTest::newRow("destination relative") << QStringList{"a.txt"} << "=dest" << Tree() << badDest
                                              << "not an existing folder";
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
        const auto resolve = [this](const QString &name) {
            return name.startsWith(QLatin1Char('=')) ? name.mid(1) : src(name);
        };
        for (QString &source : sources)
            source = resolve(source);
        const QString destDir = dest == QLatin1String("=") ? m_dest : resolve(dest);
        const Tree srcBefore = readTree(m_src);
        const Tree destBefore = readTree(m_dest);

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
        const QStringList names = named.isEmpty() ? QStringList() : QStringList{named, "a.txt"};
        const Tree before = readTree(m_src);

        for (const ShellFileOp op : {ShellFileOp::Copy, ShellFileOp::Move}) {
            QString error;
            QStringList targets;
            QCOMPARE(int(shellFileOperation(op, {src(item), src("a.txt")}, m_dest, &error, &targets, names)), status);
            QVERIFY2(error.contains(errorPart), qPrintable(error));
            QCOMPARE(targets, (QStringList{QString(), m_dest + "/a.txt"}));
            Tree left = before;
            if (op == ShellFileOp::Move)
                left.remove("a.txt");
            QCOMPARE(readTree(m_src), left);
            QCOMPARE(readTree(m_dest), (Tree{{"a.txt", "alpha"}, {"taken.txt", "someone else's"}}));
            QVERIFY(QFile::remove(m_dest + "/a.txt"));
            makeTree(m_src, {{"a.txt", "alpha"}});
        }
    }

    // Across file systems a move copies and then removes the source.
    void movesAcrossFileSystems()
    {
        QTemporaryDir other(QStringLiteral("/dev/shm/op-XXXXXX"));
        if (!other.isValid() || deviceOf(other.path()) == deviceOf(m_dest))
            SKIP_UNLESS_CI("no second file system at /dev/shm");
        makeTree(other.path(), kSources);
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
        QString from = m_src;
        if (acrossFileSystems) {
            if (!other.isValid() || deviceOf(other.path()) == deviceOf(m_dest))
                SKIP_UNLESS_CI("no second file system at /dev/shm");
            from = other.path();
            makeTree(from, kSources);
        }
        makeTree(from, {{"dir/sub/big.bin", QByteArray(256 * 1024, 'x')}});
        const Tree before = readTree(from);

        QString error;
        ShellFileStatus status;
        {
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
};

TOVRIN_TEST_MAIN(TestShellFileOperation)
#include "tst_shellfileoperation.moc"
