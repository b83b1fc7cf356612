// Update mode started while the copy that served the drive still carries
// files into it (a large copy onto the drive): that copy ends only once its
// local copies have, and the client starts again after it, however long that
// takes.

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

    void theClientStartsAgainOnceALocalCopyHasEnded()
    {
        // A file from outside the drive whose reads wait while the hold is there.
        const QString source = QDir::homePath() + QStringLiteral("/outside/film.bin");
        QVERIFY(QDir().mkpath(QFileInfo(source).path()));
        const QByteArray content = patterned(300000);
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), qint64(content.size()));
            QFile hold(source + QStringLiteral(".hold"));
            QVERIFY(hold.open(QIODevice::WriteOnly));
        }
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
        QVERIFY(waitFor([] { return loggedLines(QStringLiteral("waiting for 1 local copies or moves still running"))
                                    == 1; }));
        // Longer than a restart would once wait.
        const QString stillWaiting = QStringLiteral("has not ended after 10 s");
        output += outputUntil(updater, stillWaiting);
        QVERIFY2(output.contains(stillWaiting), qPrintable(output));
        QCOMPARE(before->state(), QProcess::Running);

        QVERIFY(QFile::remove(source + QStringLiteral(".hold")));
        QVERIFY(ended(before));
        expectCleanExit(before, 0);
        QVERIFY(ended(updater));
        expectCleanExit(updater, 0);
        output = errorOutput(*updater);
        QVERIFY2(output.contains(QStringLiteral("the client started again in normal mode: 1")), qPrintable(output));

        QVERIFY(someCopyListens(bridgePort));
        QCOMPARE(countProcessesByName("tovrin-driver"), 1);
        QCOMPARE(fileContent(cached(QStringLiteral("/m/film.bin"))), content);
        QCOMPARE(platform::packageInstallerRequests().size(), 1);
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));
    }
};

TOVRIN_TEST_MAIN(TestUpdateProcess)
#include "tst_updateprocess.moc"
