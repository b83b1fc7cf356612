/*
 * Tests MoveSources::split, which cuts a copy or move's source string into paths, and
 * MoveSources::sort, which then parts those paths into drive and local ones. Each row gives the
 * string, whether split accepts it, and both expected lists; sort runs only on accepted rows.
 * drivePath puts MoveSources::drivePrefix() before a path, so rows can give a source either
 * prefixed or written below the drive's folder, and sort returns both forms prefixed.
 */
#include "file/move-sources.h"
#include "common/testmain.h"

#include "file/repo-tree.h"

// How a copy or move's source list splits into paths: "&" joins them and
// may stand in a library's name, no source may be longer than a drive path,
// and a list that does not split into whole paths is refused.
class TestMoveSources : public QObject
{
    Q_OBJECT

    static QString drivePath(const QString &rest) { return MoveSources::drivePrefix() + rest; }

private slots:
    void split_data()
    {
        QTest::addColumn<QString>("sources");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("driveSources");
        QTest::addColumn<QStringList>("localSources");
        const QString docs = "/My Repositories/Docs";
        const QString rd = "/My Repositories/R&D";
        // Twice this length plus the rest is over kMaxDrivePath, while each piece between the '&'s
        // is not: with a limit of 100, the library name A&y...&y... runs to 105 characters.
        const QString longName = QString(RepoTree::kMaxDrivePath / 2 + 1, 'y');
        // A trailing '&' after the last path is accepted.
        QTest::newRow("two drive paths") << drivePath(docs + "/a") + "&" + drivePath(docs + "/b") + "&" << true
                                         << QStringList{drivePath(docs + "/a"), drivePath(docs + "/b")}
                                         << QStringList{};
        QTest::newRow("below the drive's folder") << docs + "/a&" << true << QStringList{drivePath(docs + "/a")}
                                                  << QStringList{};
        QTest::newRow("library holding &") << drivePath(rd + "/x.txt") + "&" << true
                                           << QStringList{drivePath(rd + "/x.txt")} << QStringList{};
        QTest::newRow("library holding &, below the drive's folder")
            << rd + "/x.txt&" + rd + "/y.txt" << true << QStringList{drivePath(rd + "/x.txt"), drivePath(rd + "/y.txt")}
            << QStringList{};
        // Two '&'s inside one library name still leave one whole path.
        QTest::newRow("library holding two &") << "/My Repositories/A&B&C/x.txt" << true
                                               << QStringList{drivePath("/My Repositories/A&B&C/x.txt")}
                                               << QStringList{};
        QTest::newRow("library's root, then another item") << drivePath(docs) + "&" + drivePath(docs + "/b") << true
                                                           << QStringList{drivePath(docs), drivePath(docs + "/b")}
                                                           << QStringList{};
        QTest::newRow("local files") << "/tmp/a&/tmp/b&" << true << QStringList{} << QStringList{"/tmp/a", "/tmp/b"};
        // A local path after a drive item refuses the whole list, though local paths on their own
        // are accepted.
        QTest::newRow("local file after a drive item") << drivePath(docs + "/a") + "&/tmp/b" << false
                                                       << QStringList{} << QStringList{};
        // An '&' in an item's name, unlike one in a library's name, leaves a piece that is no
        // whole path.
        QTest::newRow("name holding &") << drivePath(docs + "/a&b") << false << QStringList{} << QStringList{};
        QTest::newRow("source longer than a drive path")
            << drivePath(docs + "/" + QString(RepoTree::kMaxDrivePath, 'x')) << false << QStringList{}
            << QStringList{};
        QTest::newRow("library name put back past a drive path's length")
            << "/My Repositories/A&" + longName + "&" + longName + "/x.txt" << false << QStringList{}
            << QStringList{};
    }
    void split()
    {
        QFETCH(QString, sources);
        QFETCH(bool, accepted);
        QFETCH(QStringList, driveSources);
        QFETCH(QStringList, localSources);
        QStringList pieces;
        QCOMPARE(MoveSources::split(sources, &pieces), accepted);
        // For a refused list the pieces are not checked and sort is not run.
        if (!accepted)
            return;
        QStringList drive;
        QStringList local;
        MoveSources::sort(pieces, &drive, &local);
        QCOMPARE(drive, driveSources);
        QCOMPARE(local, localSources);
    }
};

TOVRIN_TEST_MAIN(TestMoveSources)
#include "tst_movesources.moc"
