// Update mode started while the copy that served the drive is stuck on a
// disk that never answers (an upload hashes its source there): that copy
// ends within the bound of its end all the same, and the client starts again
// after it.

#include "common/driveprocessfixture.h"
#include "common/packagesigning.h"
#include "platform/package-installer.h"
#include "utils/process-utils.h"

using namespace driveprocessfixture;

class TestUpdateProcess : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    QUrl installerUrl;

private slots:
    void initTestCase()
    {
        confineProcessesToThisRun();
        initFixture();
        // The deployment's settings, with the publisher of update packages.
        const QString settings = QDir::homePath() + QStringLiteral("/server.ini");
        QVERIFY(QFile::copy(qEnvironmentVariable("TOVRIN_SERVER_CONFIG"), settings));
        QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner);
        qputenv("TOVRIN_SERVER_CONFIG", QFile::encodeName(settings));
        const packagesigning::Signer publisher =
            packagesigning::selfSigned(QDir::homePath(), "publisher", "/O=Tovrin/CN=Tovrin Updates");
        QVERIFY(packagesigning::namePublisher(publisher, publisher.subject()));
        installerUrl = server->publishFile(QStringLiteral("setup.msi"), packagesigning::sign(publisher, "new client"));
    }
    void cleanup()
    {
        cleanupFixture();
        // And a copy that update mode started.
        endOtherProcessesByName("tovrin-driver");
    }

    void theClientStartsAgainOnceTheCopyBeforeHasEnded()
    {
        QProcess *before = nullptr;
        startWithStuckHash("/film.bin", &before);
        if (QTest::currentTestFailed())
            return;
        const QString givenUp = QStringLiteral("leaving the uploads' hashes");
        const int givenUpBefore = loggedLines(givenUp);

        // As the version dialog does: update mode starts, and the copy before ends.
        QProcess *updater = startDriver(QProcessEnvironment(), {"update:" + installerUrl.toString()});
        QString output = outputUntil(updater, QStringLiteral("the client starts again"));
        QVERIFY2(output.contains(QStringLiteral("the client starts again")), qPrintable(output));
        ::kill(pid_t(before->processId()), SIGTERM);
        QVERIFY(ended(before));
        expectCleanExit(before, 0);
        QCOMPARE(loggedLines(givenUp), givenUpBefore + 1);
        QVERIFY(ended(updater));
        expectCleanExit(updater, 0);
        output = errorOutput(*updater);
        QVERIFY2(output.contains(QStringLiteral("the client started again in normal mode: 1")), qPrintable(output));

        QVERIFY(someCopyListens(bridgePort));
        QCOMPARE(countProcessesByName("tovrin-driver"), 1);
        QCOMPARE(platform::packageInstallerRequests().size(), 1);
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));
    }
};

TOVRIN_TEST_MAIN(TestUpdateProcess)
#include "tst_updateprocess.moc"
