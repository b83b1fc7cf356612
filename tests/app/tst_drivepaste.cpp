// The built program over the bridge: a paste of a thousand files, which
// the drive answers, naming every item where the server put it.

#include "common/driveprocessfixture.h"
#include "common/testmain.h"

using namespace driveprocessfixture;

class TestDrivePaste : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    // Reads the file through the drive until its local copy is the server's
    // version, stamped.
    void readToSynced(const QString &path, const QByteArray &content)
    {
        QCOMPARE(readWhole(docs(path), content.size()), content);
        QVERIFY(waitFor([&] { return pathStatus(docs(path)) == STATUS_SYNCED; }));
    }

private slots:
    void initTestCase() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    // A paste of a thousand files, into an empty folder or one that holds
    // their names: the command answers, every item is at the name the server
    // gave it, and the local copies of those read before go with them.
    void copyOfAThousandFilesNamesEveryItem_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("into an empty folder") << false;
        QTest::newRow("into a folder holding their names") << true;
    }

    void copyOfAThousandFilesNamesEveryItem()
    {
        QFETCH(bool, taken);
        const int files = 1000;
        const QString base = taken ? "/thousand-taken" : "/thousand-free";
        const auto name = [](int i) { return QStringLiteral("Report %1.txt").arg(i, 4, 10, QLatin1Char('0')); };
        const auto arrived = [&](int i) {
            return taken ? QStringLiteral("Report %1 (1).txt").arg(i, 4, 10, QLatin1Char('0')) : name(i);
        };
        FakeModel &model = server->model();
        model.makeFolder(kLib, base + "/t");
        QString sources;
        for (int i = 0; i < files; ++i) {
            model.writeFile(kLib, base + "/s/" + name(i), "copied " + name(i).toUtf8(), T);
            if (taken)
                model.writeFile(kLib, base + "/t/" + name(i), "kept " + name(i).toUtf8(), T);
            sources += docs(base + "/s/" + name(i)) + "&";
        }
        const QList<int> read{0, 499, 999};
        QProcess *driver = startDriver();
        startServing(driver);
        for (const int i : read)
            readToSynced(base + "/s/" + name(i), "copied " + name(i).toUtf8());

        QCOMPARE(AppMgr::requestMsg(QStringLiteral("moveFile|%1|%2|1").arg(sources, docs(base + "/t"))),
                 QByteArray("s_ok"));
        for (int i = 0; i < files; ++i) {
            QCOMPARE(serverContent(base + "/t/" + arrived(i)), QString("copied " + name(i)));
            if (taken)
                QCOMPARE(serverContent(base + "/t/" + name(i)), QString("kept " + name(i)));
        }
        // The local copies follow on a thread of their own.
        for (const int i : read) {
            QVERIFY2(waitFor([&] { return fileContent(cached(base + "/t/" + arrived(i))) == "copied " + name(i); }),
                     qPrintable(arrived(i)));
            QCOMPARE(fileContent(cached(base + "/s/" + name(i))), "copied " + name(i).toUtf8());
        }
        QVERIFY(!QFileInfo::exists(cached(base + "/t/" + arrived(1))));
        if (!taken) {
            // The drive lists every arrival (a listing shows a thousand entries).
            int code = -1;
            QStringList listed;
            for (const ListFilesInfo &entry : AppMgr::requestAllRepoFiles(kLib, base + "/t", &code))
                listed << entry.name;
            QCOMPARE(listed.size(), files);
            for (int i = 0; i < files; ++i)
                QVERIFY2(listed.contains(arrived(i)), qPrintable(arrived(i)));
        }
        QVERIFY(terminate(driver));
    }
};

TOVRIN_TEST_MAIN(TestDrivePaste)
#include "tst_drivepaste.moc"
