// Update mode started while the copy that served the drive still carries
// files into it (a large copy onto the drive): that copy cancels its local
// copies and ends, leaving nothing cut, and the client starts again after it.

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

    void theClientStartsAgainOnceALocalCopyIsCancelled()
    {
        // A file from outside the drive whose reads wait while the hold is there.
        const QString source = QDir::homePath() + QStringLiteral("/outside/film.bin");
        const QByteArray content = patterned(300000);
        DriveFixture::writeLocal(source, content);
        QVERIFY(QFile(source + QStringLiteral(".hold")).open(QIODevice::WriteOnly));
        QProcess *before = startDriverWithSlowFile(source);
        startServing(before);
        int copy = 1;
        QCOMPARE(AppMgr::requestMoveFile(source, docs("/m"), &copy), 0);
        QVERIFY(waitFor([&] { return QFile::exists(source + QStringLiteral(".held")); }));

        // As the version dialog does: update mode starts, and the copy before ends.
        QProcess *updater = startDriver(QProcessEnvironment(), {"update:" + installerUrl.toString()});
        QString output = outputUntil(updater, QStringLiteral("the client starts again"));
        QVERIFY2(output.contains(QStringLiteral("the client starts again")), qPrintable(output));
        ::kill(pid_t(before->processId()), SIGTERM);
        QVERIFY(waitFor([] { return loggedLines(QStringLiteral("cancelling 1 local copies or moves still running"))
                                    == 1; }));
        // Its next block shows the copy that it is cancelled.
        QVERIFY(QFile::remove(source + QStringLiteral(".hold")));
        QVERIFY(ended(before));
        expectCleanExit(before, 0);
        QVERIFY(ended(updater));
        expectCleanExit(updater, 0);
        output = errorOutput(*updater);
        QVERIFY2(output.contains(QStringLiteral("the client started again in normal mode: 1")), qPrintable(output));

        QVERIFY(someCopyListens(bridgePort));
        QCOMPARE(countProcessesByName("tovrin-driver"), 1);
        QVERIFY(!QFileInfo::exists(cached(QStringLiteral("/m/film.bin"))));
        QCOMPARE(fileContent(source), content);
        QCOMPARE(platform::packageInstallerRequests().size(), 1);
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));
    }
};

TOVRIN_TEST_MAIN(TestUpdateProcess)
#include "tst_updateprocess.moc"
