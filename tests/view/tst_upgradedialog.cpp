// Update mode against the fake server over real HTTP, with packages that the
// openssl tool signs at test time and a publisher named in the deployment's
// settings file: only a package of that publisher reaches the installer.

#include "common/apitestsupport.h"
#include "common/filemode.h"
#include "common/packagesigning.h"
#include "common/named-child.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "api/api-request.h"
#include "client-restart.h"
#include "instance-lock.h"
#include "mgr/configmsg.h"
#include "mgr/vekconfig.h"
#include "platform/package-installer.h"
#include "view/baseuiwidget/cbutton.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/upgradedialog.h"

#include <QLabel>
#include <QLockFile>
#include <QTemporaryDir>

#include <memory>

using namespace packagesigning;

namespace {

const QString failedText = QStringLiteral("Installation package download failed");
const QByteArray payload = QByteArray("the new client's installer ").repeated(5000);

int versionChecks = 0;
void countVersionCheck()
{
    ++versionChecks;
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files);
}

// A stand-in for the client that update mode starts again: each start adds a
// line to its log.
class StandInClient
{
public:
    StandInClient()
    {
        QFile script(program);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\necho started >> \"$0.log\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    int starts() const { return readFile(program + ".log").count('\n'); }

    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("tovrin-driver"));
};

// The per-user lock as the copy that served the drive holds it.
QString instanceLockPath()
{
    return InstanceLock::path(QStringLiteral("tovrin-driver"));
}

// Ends the main loop with -2 should the dialog stay open. Disarmed when the
// test is over, so that it never ends a later test's loop.
class MainLoopGuard
{
public:
    MainLoopGuard()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [] { QCoreApplication::exit(-2); });
        m_timer.start(waits::kSucceedsMs);
    }

private:
    QTimer m_timer;
};

// Runs the dialog until its status line reads text, then presses Cancel.
// Returns what exec returned; -1 when the text never came.
int execUntilStatus(UpgradeDialog &dialog, const QString &text, int timeoutMs = waits::kSucceedsMs)
{
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (dialog.statusText() == text)
            QTest::mouseClick(namedChild<C_TextButton>(dialog, "cancelButton"), Qt::LeftButton);
        else if (waited.elapsed() > timeoutMs)
            dialog.done(-1);
    });
    poll.start(10);
    return dialog.exec();
}

} // namespace

class TestUpgradeDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    QTemporaryDir keys;
    Signer root;
    Signer publisher;
    Signer colleague;
    Signer stranger;

    QUrl publish(const QByteArray &package)
    {
        static int count = 0;
        return server->publishFile(QStringLiteral("setup%1.msi").arg(++count), package);
    }

private slots:
    void initTestCase()
    {
        OrlendConfig::instance();
        root = selfSigned(keys.path(), "root", "/CN=Tovrin Root");
        publisher = issuedBy(root, "publisher", "/O=Tovrin/CN=Tovrin Updates");
        colleague = issuedBy(root, "colleague", "/O=Tovrin/CN=Someone Else");
        stranger = selfSigned(keys.path(), "stranger", "/O=Tovrin/CN=Tovrin Updates");

        // The deployment's settings: the server's secrets and the publisher.
        apitest::useServerSecrets();
        QVERIFY(namePublisher(root, publisher.subject()));

        server = std::make_unique<FakeServer>(apitest::serverOptions());
        QVERIFY(server->start() != 0);
    }

    void init()
    {
        server->clearFaults();
        server->releaseHeld();
        QFile::remove(platform::packageInstallerJournal());
        QDir(UpgradeDialog::downloadFolder()).removeRecursively();
    }

    void theDialogIsLaidOutAsUpdateMode()
    {
        UpgradeDialog dialog(QStringLiteral("http://127.0.0.1:9/setup.msi"));
        dialog.setMinimizeMode(true);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Tovrin Drive Automatic Updates"));
        QCOMPARE(dialog.size(), QSize(518, 198));
        dialog.show();
        QVERIFY(namedChild<C_Button>(dialog, "closeButton")->isHidden());
        QVERIFY(!namedChild<C_Button>(dialog, "minimizeButton")->isHidden());
        QCOMPARE(namedChild<QLabel>(dialog, "headlineLabel")->text(),
                 QStringLiteral("Your program version will be updated to the latest version"));
        QCOMPARE(namedChild<C_TextButton>(dialog, "cancelButton")->geometry(),
                 QRect(380, 104, 83, 25));
        QCOMPARE(UpgradeDialog::downloadFolder(), configMsg::instance()->configDir() + "/update_data");
        QCOMPARE(testenv::fileMode(UpgradeDialog::downloadFolder()), 0700);
    }

    void progressIsAWholePercentage_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("999 of 1000") << qint64(999) << qint64(1000) << 99;
        QTest::newRow("all") << qint64(1000) << qint64(1000) << 100;
        QTest::newRow("unknown total") << qint64(500) << qint64(-1) << 0;
        QTest::newRow("zero total") << qint64(500) << qint64(0) << 0;
        QTest::newRow("negative received") << qint64(-1) << qint64(100) << 0;
        QTest::newRow("beyond 32 bits") << qint64(3) * 1024 * 1024 * 1024 << qint64(4) * 1024 * 1024 * 1024 << 75;
    }
    void progressIsAWholePercentage()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        UpgradeDialog dialog(QStringLiteral("http://127.0.0.1:9/setup.msi"));
        dialog.initOnce();
        dialog.transProgress(received, total);
        QCOMPARE(dialog.progressValue(), percent);
    }

    void aPublisherPackageGoesToTheInstallerThenTheClientStarts()
    {
        const QUrl url = publish(sign(publisher, payload));
        StandInClient client;
        QString status;
        QTimer::singleShot(0, [&] {
            UpgradeDialog dialog(url.toString());
            dialog.setClientProgram(client.program);
            dialog.exec();
            dialog.finishClientRestart();
            status = dialog.statusText();
        });
        const MainLoopGuard stayedOpen;
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(status, QStringLiteral("Download successful, immediately enter the installation interface"));
        // The installer stand-in installs nothing: its last step, starting the client, is taken here.
        TRY_COMPARE(client.starts(), 1);

        const QStringList installed = platform::packageInstallerRequests();
        QCOMPARE(installed.size(), 1);
        QCOMPARE(QFileInfo(installed.first()).path(), UpgradeDialog::downloadFolder());
        QFile verified(installed.first());
        QVERIFY(verified.open(QIODevice::ReadOnly));
        QCOMPARE(verified.readAll(), payload); // the signed content, not the signature around it
        QCOMPARE(testenv::fileMode(installed.first()), 0600);
        QCOMPARE(filesIn(UpgradeDialog::downloadFolder()), QStringList{QFileInfo(installed.first()).fileName()});
        // A public address: nothing of the account's server went with it.
        const QList<RecordedRequest> fetched = server->requestsTo(url.path());
        QCOMPARE(fetched.size(), 1);
        QVERIFY(!fetched.first().hasHeader("Authorization"));
        QVERIFY(!fetched.first().hasHeader("x-share-digest"));
    }

    void otherPackagesStartNothing_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::newRow("unsigned") << payload;
        QTest::newRow("signed by a stranger") << sign(stranger, payload);
        QTest::newRow("signed by another subject") << sign(colleague, payload);
        QByteArray altered = sign(publisher, payload, "DER");
        altered[altered.indexOf("installer") + 2] = 'X';
        QTest::newRow("altered") << altered;
    }
    void otherPackagesStartNothing()
    {
        QFETCH(QByteArray, package);
        UpgradeDialog dialog(publish(package).toString());
        QCOMPARE(execUntilStatus(dialog, failedText), int(QDialog::Rejected)); // open until Cancel
        QVERIFY(platform::packageInstallerRequests().isEmpty());
        QVERIFY(filesIn(UpgradeDialog::downloadFolder()).isEmpty()); // nothing unverified is kept
    }

    void aPackagePastTheSizeLimitFails()
    {
        UpgradeDialog dialog(publish(sign(publisher, payload)).toString());
        dialog.setMaxPackageSize(payload.size() / 2);
        QCOMPARE(execUntilStatus(dialog, failedText), int(QDialog::Rejected));
        QVERIFY(platform::packageInstallerRequests().isEmpty());
        QVERIFY(filesIn(UpgradeDialog::downloadFolder()).isEmpty());
    }

    void aFailedDownloadWaitsForCancel()
    {
        const QUrl url = publish(sign(publisher, payload));
        server->addFault(FaultRule::answer(url.path(), 404, "gone"));
        UpgradeDialog dialog(url.toString());
        QCOMPARE(execUntilStatus(dialog, failedText), int(QDialog::Rejected));
        QVERIFY(platform::packageInstallerRequests().isEmpty());
    }

    // A failure starts the client again at once, while the dialog shows why;
    // Cancel, before or after, starts it too: the drive is never left down.
    void aFailureOrCancelStartsTheClientOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("fails");
        QTest::newRow("failed download") << "404" << true;
        QTest::newRow("unsigned package") << "unsigned" << true;
        QTest::newRow("Cancel during the download") << "held" << false;
    }
    void aFailureOrCancelStartsTheClientOnce()
    {
        QFETCH(QString, fault);
        QFETCH(bool, fails);
        const QUrl url = publish(fault == QLatin1String("unsigned") ? payload : sign(publisher, payload));
        if (fault == QLatin1String("404"))
            server->addFault(FaultRule::answer(url.path(), 404, "gone"));
        if (fault == QLatin1String("held"))
            server->addFault(FaultRule::hold(url.path()));
        StandInClient client;
        UpgradeDialog dialog(url.toString());
        dialog.setClientProgram(client.program);
        int startsWhileOpen = -1;
        QTimer::singleShot(0, &dialog, [&] {
            if (fails)
                TRY_COMPARE(dialog.statusText(), failedText);
            else // cancelled while the server keeps the download back
                TRY_COMPARE(server->requestsTo(url.path()).size(), 1);
            dialog.finishClientRestart();
            TRY_COMPARE(client.starts(), fails ? 1 : 0);
            startsWhileOpen = client.starts();
            QTest::mouseClick(namedChild<C_TextButton>(dialog, "cancelButton"), Qt::LeftButton);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        dialog.finishClientRestart();
        QCOMPARE(startsWhileOpen, fails ? 1 : 0);
        TRY_COMPARE(client.starts(), 1);
        QTest::qWait(50);
        QCOMPARE(client.starts(), 1);
        QVERIFY(platform::packageInstallerRequests().isEmpty());
    }

    // The copy that started update mode may still be ending (it waits for its
    // local copies into the drive): the client starts once it has let go of
    // the lock, however long that takes.
    void theClientStartsOnceTheCopyBeforeHasEnded()
    {
        StandInClient client;
        auto held = std::make_unique<QLockFile>(instanceLockPath());
        QVERIFY(held->tryLock(0));
        ClientRestart restart;
        restart.setProgram(client.program);
        restart.request();
        QVERIFY(restart.isWaiting());
        QVERIFY(!restart.hasStarted());
        held.reset();
        restart.finish();
        QVERIFY(restart.hasStarted());
        TRY_COMPARE(client.starts(), 1);
    }

    // A copy that took the lock after update mode began serves the drive: no
    // second one is started.
    void aCopyThatTookTheDriveSinceStartsNothing()
    {
        StandInClient client;
        ClientRestart restart;
        QLockFile held(instanceLockPath());
        QVERIFY(held.tryLock(0));
        restart.setProgram(client.program);
        restart.request();
        QVERIFY(!restart.isWaiting());
        QVERIFY(!restart.hasStarted());
        QCOMPARE(client.starts(), 0);
    }

    // Given up (the process is ended from outside again), the wait for the copy
    // before ends at once and nothing is started.
    void anAbandonedRestartStartsNothing()
    {
        StandInClient client;
        QLockFile held(instanceLockPath());
        QVERIFY(held.tryLock(0));
        ClientRestart restart;
        restart.setProgram(client.program);
        restart.request();
        QVERIFY(restart.isWaiting());
        restart.abandon();
        QVERIFY(!restart.isWaiting());
        restart.finish(); // returns at once
        QVERIFY(!restart.hasStarted());
        QCOMPARE(client.starts(), 0);
    }

    // A verified package that the installer cannot be handed fails the update
    // like any other failure: the dialog says so and waits for Cancel, and the
    // client starts again instead of the process ending without a drive.
    void anInstallerThatCannotTakeThePackageFailsTheUpdate()
    {
        // A file where the installer's journal folder belongs: no request can be recorded.
        const QString journalFolder = QFileInfo(platform::packageInstallerJournal()).path();
        QDir(journalFolder).removeRecursively();
        QFile blocker(journalFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QUrl url = publish(sign(publisher, payload));
        StandInClient client;
        QString status;
        int result = -1;
        QTimer::singleShot(0, [&] {
            UpgradeDialog dialog(url.toString());
            dialog.setClientProgram(client.program);
            result = execUntilStatus(dialog, QStringLiteral("The installer could not be started. Update failed."));
            dialog.finishClientRestart();
            status = dialog.statusText();
            QCoreApplication::exit(7);
        });
        const MainLoopGuard stayedOpen;
        const int exitCode = QCoreApplication::exec();
        QVERIFY(QFile::remove(journalFolder));
        QCOMPARE(exitCode, 7);
        QCOMPARE(status, QStringLiteral("The installer could not be started. Update failed."));
        QCOMPARE(result, int(QDialog::Rejected));
        TRY_COMPARE(client.starts(), 1);
    }

    void aMissingFileIsReported()
    {
        UpgradeDialog dialog(QStringLiteral("http://127.0.0.1:9/setup.msi"));
        dialog.initOnce();
        dialog.installPackage(QDir::home().filePath(QStringLiteral("missing.msi")));
        QCOMPARE(dialog.statusText(), QStringLiteral("The file does not exist. Update failed."));
        QVERIFY(platform::packageInstallerRequests().isEmpty());
    }

    void aRetryResumesThePartialFileAndInstallsOnceComplete()
    {
        const QByteArray package = sign(publisher, payload, "DER");
        const QUrl url = publish(package);
        FaultRule cut = FaultRule::cut(url.path(), package.size() / 2);
        cut.times = 1;
        server->addFault(cut);
        server->clearRequests();

        QString status;
        QTimer::singleShot(0, [&] {
            UpgradeDialog dialog(url.toString());
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
                if (dialog.statusText() != failedText)
                    return;
                poll.stop();
                const QStringList partial = filesIn(UpgradeDialog::downloadFolder());
                QCOMPARE(partial.size(), 1);
                dialog.retryDownload(QDir(UpgradeDialog::downloadFolder()).filePath(partial.first()));
            });
            poll.start(10);
            dialog.exec();
            status = dialog.statusText();
        });
        const MainLoopGuard stayedOpen;
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(status, QStringLiteral("Download successful, immediately enter the installation interface"));

        // Qt may send the first GET twice, when a connection breaks before any
        // answer; the retry is the one request with a range.
        const QList<RecordedRequest> requests = server->requestsTo(url.path());
        QVERIFY(requests.size() >= 2);
        QVERIFY(requests.first().header("Range").isEmpty());
        QVERIFY(requests.last().header("Range").startsWith("bytes="));
        QVERIFY(requests.last().header("Range") != "bytes=0-");
        QCOMPARE(std::count_if(requests.cbegin(), requests.cend(),
                               [](const RecordedRequest &request) { return !request.header("Range").isEmpty(); }),
                 1);
        const QStringList installed = platform::packageInstallerRequests();
        QCOMPARE(installed.size(), 1);
        QCOMPARE(readFile(installed.first()), payload);
    }

    void theFifthRetryIsTheLast()
    {
        UpgradeDialog dialog(QStringLiteral("http://127.0.0.1:9/setup.msi"));
        dialog.initOnce();
        const QString partial = QDir::home().filePath(QStringLiteral("setup.msi.partial"));
        QVERIFY(writeFile(partial, "MZ"));
        for (int retry = 1; retry <= UpgradeDialog::maxRetries; ++retry) {
            dialog.retryDownload(partial);
            QCOMPARE(dialog.statusText(), QStringLiteral("Download in progress,please wait."));
        }
        dialog.retryDownload(partial);
        QCOMPARE(dialog.statusText(), failedText);
    }

    void cancelDuringTheDownloadInstallsNothing()
    {
        const QUrl url = publish(sign(publisher, payload));
        server->addFault(FaultRule::hold(url.path()));
        UpgradeDialog dialog(url.toString());
        // Cancelled once the server has the request, which it answers only after.
        QTimer::singleShot(0, &dialog, [&] {
            TRY_COMPARE(server->requestsTo(url.path()).size(), 1);
            QTest::mouseClick(namedChild<C_TextButton>(dialog, "cancelButton"), Qt::LeftButton);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        server->releaseHeld();
        QVERIFY(platform::packageInstallerRequests().isEmpty());
    }

    // Last: runUpgrade changes the process-wide request hooks.
    void specialStatusesArePlainFailuresInUpdateMode()
    {
        CorvaneApiRequest::setGlobalHandlers(nullptr, nullptr, nullptr, countVersionCheck, nullptr);
        const QUrl url = publish(sign(publisher, payload));
        server->addFault(FaultRule::answer(url.path(), 499, "{}"));
        QString status;
        QTimer::singleShot(0, [&] {
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto *dialog = qobject_cast<UpgradeDialog *>(QApplication::activeModalWidget());
                if (dialog && dialog->statusText() == failedText) {
                    status = dialog->statusText();
                    dialog->reject();
                }
            });
            poll.start(10);
            runUpgrade(url.toString(), QString());
            QCoreApplication::exit(7);
        });
        const MainLoopGuard stayedOpen;
        QCOMPARE(QCoreApplication::exec(), 7);
        QCOMPARE(status, failedText);
        QCOMPARE(versionChecks, 0);
    }
};

TOVRIN_TEST_MAIN(TestUpgradeDialog)
#include "tst_upgradedialog.moc"
