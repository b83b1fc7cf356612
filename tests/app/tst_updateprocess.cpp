// Update mode started while the copy that served the drive is busy: stuck
// on a disk that never answers (an upload hashes its source there), or
// carrying a file into the drive (a large copy onto it). That copy ends
// within the bound of its end all the same, a local copy cancelled with
// nothing cut left under its name, and the client starts again after it.

#include "common/driveprocessfixture.h"
#include "common/packagesigning.h"
#include "platform/package-installer.h"
#include "utils/process-utils.h"

using namespace driveprocessfixture;

class TestUpdateProcess : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    QUrl installerUrl;

    // Update mode ended as it should, and the client it started again is the
    // one copy that serves the drive.
    void expectTheDriveBack(QProcess *updater)
    {
        QVERIFY(ended(updater));
        expectCleanExit(updater, 0);
        const QString output = errorOutput(*updater);
        QVERIFY2(output.contains(QStringLiteral("the client started again in normal mode: 1")), qPrintable(output));
        QVERIFY(someCopyListens(bridgePort));
        QCOMPARE(countProcessesByName("tovrin-driver"), 1);
    }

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

    void theClientStartsAgainOnceTheCopyBeforeHasEnded_data()
    {
        QTest::addColumn<bool>("copying");
        QTest::newRow("stuck on a hash") << false;
        QTest::newRow("carrying a local copy") << true;
    }

    void theClientStartsAgainOnceTheCopyBeforeHasEnded()
    {
        QFETCH(bool, copying);
        QProcess *before = nullptr;
        // A file from outside the drive whose reads wait while the hold is there.
        const QString source = QDir::homePath() + QStringLiteral("/outside/film.bin");
        const QByteArray content = patterned(300000);
        QString givenUp = QStringLiteral("leaving the uploads' hashes");
        if (copying) {
            givenUp = QStringLiteral("cancelling 1 local copies or moves still running");
            DriveFixture::writeLocal(source, content);
            QVERIFY(QFile(source + QStringLiteral(".hold")).open(QIODevice::WriteOnly));
            before = startDriverWithSlowFile(source);
            startServing(before);
            int copy = 1;
            QCOMPARE(AppMgr::requestMoveFile(source, docs("/m"), &copy), 0);
            QVERIFY(waitFor([&] { return QFile::exists(source + QStringLiteral(".held")); }));
        } else {
            startWithStuckHash("/film.bin", &before);
            if (QTest::currentTestFailed())
                return;
        }
        const int givenUpBefore = loggedLines(givenUp);
        const int installs = platform::packageInstallerRequests().size();

        // As the version dialog does: update mode starts, and the copy before ends.
        QProcess *updater = startDriver(QProcessEnvironment(), {"update:" + installerUrl.toString()});
        QString output = outputUntil(updater, QStringLiteral("the client starts again"));
        QVERIFY2(output.contains(QStringLiteral("the client starts again")), qPrintable(output));
        ::kill(pid_t(before->processId()), SIGTERM);
        if (copying) {
            QVERIFY(waitFor([&] { return loggedLines(givenUp) == givenUpBefore + 1; }));
            // Its next block shows the copy that it is cancelled.
            QVERIFY(QFile::remove(source + QStringLiteral(".hold")));
        }
        QVERIFY(ended(before));
        // Stuck on a hash, its end gives the hash up past its bound.
        expectCleanExit(before, 0, copying ? End::Clean : End::GivenUp);
        QCOMPARE(loggedLines(givenUp), givenUpBefore + 1);
        expectTheDriveBack(updater);
        if (copying) {
            QVERIFY(!QFileInfo::exists(cached(QStringLiteral("/m/film.bin"))));
            QCOMPARE(fileContent(source), content);
        }
        QCOMPARE(platform::packageInstallerRequests().size(), installs + 1);
        QVERIFY(waitFor([] { return AppMgr::requestAllRepo(0).size() == 1; }));
    }

    // A signal that comes while update mode is still setting up (its read of
    // the deployment's settings held on a slow disk) is heard as its Cancel,
    // as one later is: the wait for the copy before has no bound, however
    // long it runs past the end's, and the client then starts again.
    void aSignalBeforeTheUpdateHasBegunStillBringsTheDriveBack()
    {
        const int boundMs = 1000;
        QProcess *before = startDriver();
        startServing(before);
        server->addFault(FaultRule::hold(installerUrl.path()));
        const QString settings = qEnvironmentVariable("TOVRIN_SERVER_CONFIG");
        QProcessEnvironment environment;
        environment.insert("TOVRIN_SHUTDOWN_BOUND_MS", QString::number(boundMs));
        preload(&environment, "TOVRIN_READ_HOLD_LIB");
        environment.insert("TOVRIN_READ_HOLD", settings);
        QVERIFY(holdReadsOf(settings));
        QProcess *updater = startDriver(environment, {"update:" + installerUrl.toString()});
        QVERIFY(waitFor([&] { return QFile::exists(settings + ".held"); }));
        QCOMPARE(::kill(pid_t(updater->processId()), SIGTERM), 0);
        QVERIFY(QFile::remove(settings + ".hold"));
        QString output = outputUntil(updater, QStringLiteral("ending once the copy before has ended"));
        QVERIFY2(output.contains(QStringLiteral("ending once the copy before has ended")), qPrintable(output));
        // Long past the bound that the signal would have begun.
        QVERIFY(!QTest::qWaitFor([&] { return updater->state() == QProcess::NotRunning; }, 5 * boundMs));

        QVERIFY(terminate(before));
        expectTheDriveBack(updater);
    }
};

TOVRIN_TEST_MAIN(TestUpdateProcess)
#include "tst_updateprocess.moc"
