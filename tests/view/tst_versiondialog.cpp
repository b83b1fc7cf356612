// The version check against the fake server over real HTTP: what each answer
// shows, where the check goes, the check tick with a hand-moved clock, and the
// restart into update mode.

#include "common/dialog-run.h"
#include "common/drivefixture.h"
#include "common/named-child.h"
#include "common/packagesigning.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/baseuiwidget/cwaitwidget.h"
#include "view/versiondialog.h"

#include <QDateTime>
#include <QLabel>

#include <memory>

namespace {

// The endpoint whose requests the tests count on both fake servers.
const QString checkPath = QStringLiteral("/api2/check_version/");

VersionDialog *dialog()
{
    // A single shared dialog serves every test, so init resets the state a test may have changed.
    return VersionDialog::instance();
}

template <typename T>
T *child(const char *name)
{
    // Looks a child up by object name, so renaming a widget in the dialog breaks these lookups.
    return namedChild<T>(*dialog(), name);
}

// True once no check is under way: the wait overlay is gone.
bool checksDone()
{
    auto *overlay = dialog()->findChild<CWaitWidget *>();
    // A missing overlay counts as not done, so a wait that starts before the overlay exists keeps
    // waiting.
    return overlay && overlay->isHidden();
}

// The default version produces the "Server_version-4.8.0" line that the data-driven test expects.
FakeServerOptions::VersionAnswer answer(const QString &status, const QString &version = QStringLiteral("4.8.0"))
{
    FakeServerOptions::VersionAnswer answer;
    answer.status = status;
    answer.updateVersion = version;
    answer.updateUrl = QStringLiteral("https://downloads.example.com/client setup.msi");
    answer.serverVersion = QStringLiteral("7.0");
    return answer;
}

// What the dialog showed when it came up.
struct Shown
{
    // Text and button positions are captured while the dialog is up, because they are read inside
    // the answerer's callback.
    QString serverLine;
    QString note;
    QPoint update;
    QPoint cancel;
};

} // namespace

class TestVersionDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // A second server tells a pending login's address apart from the saved account's address.
    std::unique_ptr<FakeServer> otherServer;
    packagesigning::Signer publisher;

    // The deployment's settings file: the source tree's secrets, with or
    // without the publisher of update packages.
    void useSettings(bool withPublisher)
    {
        // Starts from the source tree's settings and drops every updatePublisher line, so a
        // publisher exists only when namePublisher adds it below.
        QFile source(qEnvironmentVariable("TOVRIN_SOURCE_DIR") + QStringLiteral("/config/server.ini"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray settings;
        for (const QByteArray &line : source.readAll().split('\n')) {
            if (!line.startsWith("updatePublisher"))
                settings += line + '\n';
        }
        const QString path = QDir::home().filePath(QStringLiteral("server.ini"));
        QVERIFY(packagesigning::writeFile(path, settings));
        // Points the program at the copy and reloads, so each call replaces the settings that the
        // previous test left behind.
        qputenv("TOVRIN_SERVER_CONFIG", QFile::encodeName(path));
        ServerSecrets::reload();
        if (withPublisher)
            QVERIFY(packagesigning::namePublisher(publisher, publisher.subject()));
    }

    void setAnswer(FakeServer &target, const FakeServerOptions::VersionAnswer &version)
    {
        // Reads, changes and writes back the whole options, so only the version answer changes.
        FakeServerOptions options = target.options();
        options.version = version;
        target.setOptions(options);
    }

    // Starts one check as the 499 handler does and waits until it is over,
    // answering a dialog that shows with the button of that name.
    QList<Shown> check(const QString &press = QStringLiteral("cancelButton"))
    {
        QList<Shown> shown;
        // For the dialog that comes up, records what it shows and clicks the named button, which
        // closes it.
        ModalAnswerer answerer([&](QDialog &) {
            shown << Shown{child<QLabel>("serverVersionLabel")->text(), child<QLabel>("blankLabel")->text(),
                           child<C_TextButton>("updateButton")->pos(),
                           child<C_TextButton>("cancelButton")->pos()};
            // toLatin1 because child takes a C string.
            QTest::mouseClick(child<QWidget>(press.toLatin1().constData()), Qt::LeftButton);
        });
        // Counts both servers, because a pending login sends the check to the other one.
        const int before = server->requestsTo(checkPath).size() + otherServer->requestsTo(checkPath).size();
        // setAutoCheck comes before the request, following the order the header comment gives for
        // the handler.
        dialog()->setAutoCheck();
        dialog()->requestVersionCheck();
        // The TRY_ macros return from the function they are in on failure, so they sit in a void
        // lambda while check returns a list.
        [&] {
            TRY_VERIFY(
                server->requestsTo(checkPath).size() + otherServer->requestsTo(checkPath).size() > before);
            // Done means the overlay is hidden and the dialog is closed.
            TRY_VERIFY(checksDone() && !dialog()->isVisible());
        }();
        return shown;
    }

private slots:
    void initTestCase()
    {
        OrlendConfig::instance();
        server = std::make_unique<FakeServer>(drivefixture::serverOptions());
        otherServer = std::make_unique<FakeServer>(drivefixture::serverOptions());
        // start returns nonzero once a server is listening.
        QVERIFY(server->start() != 0);
        QVERIFY(otherServer->start() != 0);
        publisher = packagesigning::selfSigned(QDir::homePath(), "publisher", "/O=Tovrin/CN=Tovrin Updates");
        QVERIFY(configMsg::instance()->initDirsAndDb());
        // The saved account points at server, so checks go there unless a login is pending.
        Account account(server->url(), drivefixture::kToken, 7, "alice", "Alice", "rw", 0);
        QVERIFY(configMsg::instance()->saveAccount(account));
        // Started once for the whole class; each tick looks at the clock and the on-start setting.
        dialog()->startCheckTimer(5);
    }

    void init()
    {
        // Each test begins with a publisher configured and no pending login.
        useSettings(true);
        configMsg::instance()->setPendingAccount(Account());
        dialog()->setClock([] { return QDateTime::currentSecsSinceEpoch(); });
        // With the setting off the timer never checks, so only explicit requests reach the server.
        SettingMg::instance()->setCheckVersionOnStart(false);
        server->clearFaults();
        server->clearRequests();
        otherServer->clearRequests();
    }

    void startingTheTimerBuildsTheDialog()
    {
        QVERIFY(dialog()->isCheckTimerRunning());
        QCOMPARE(dialog()->windowTitle(), QStringLiteral("Version"));
        QCOMPARE(dialog()->size(), QSize(468, 319));
        QCOMPARE(child<QLabel>("currentVersionLabel")->text(), QStringLiteral("Current version-4.7.8.201130"));
        QVERIFY(!child<QLabel>("logoLabel")->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!dialog()->isVisible());
    }

    // Update is offered only where a publisher is configured: without one no
    // package could be installed, and the dialog says so.
    void theStatusDecidesWhatShows_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("withPublisher");
        QTest::addColumn<bool>("shows");
        QTest::addColumn<bool>("updateOffered");
        // N and C show no dialog at all.
        QTest::newRow("N") << "N" << true << false << false;
        QTest::newRow("C") << "C" << true << false << false;
        // Only O with a publisher offers Update; any other status, including a missing one, shows
        // the dialog without it.
        QTest::newRow("O") << "O" << true << true << true;
        QTest::newRow("O without a publisher") << "O" << false << true << false;
        QTest::newRow("other") << "X" << true << true << false;
        QTest::newRow("other without a publisher") << "X" << false << true << false;
        QTest::newRow("missing") << "" << true << true << false;
    }
    void theStatusDecidesWhatShows()
    {
        QFETCH(QString, status);
        QFETCH(bool, withPublisher);
        QFETCH(bool, shows);
        QFETCH(bool, updateOffered);
        useSettings(withPublisher);
        setAnswer(*server, answer(status));
        const QList<Shown> shown = check();
        QCOMPARE(shown.size(), shows ? 1 : 0);
        if (!shows)
            return;
        QCOMPARE(shown.first().serverLine, QStringLiteral("Server_version-4.8.0"));
        // The y is taken from the Update button, so only the x positions are compared.
        const int y = shown.first().update.y();
        QCOMPARE(shown.first().update, QPoint(346, y));
        QCOMPARE(shown.first().cancel, QPoint(updateOffered ? 242 : 346, y)); // else Cancel covers Update
        const bool notSetUp = status == QLatin1String("O") && !withPublisher;
        QCOMPARE(shown.first().note, notSetUp ? QStringLiteral("Automatic updates are not set up for this installation.")
                                              : QString());
        // The note is plain text, so nothing in the answer can turn into markup.
        QCOMPARE(child<QLabel>("blankLabel")->textFormat(), Qt::PlainText);
        // checkInfo keeps the address that was asked and the status that came back.
        QCOMPARE(dialog()->checkInfo().value("server_addr").toString(), server->url().toString());
        QCOMPARE(dialog()->checkInfo().value("status").toString(), status);
    }

    void theCheckCarriesNoVersionHeaders()
    {
        setAnswer(*server, answer(QStringLiteral("N")));
        check();
        const RecordedRequest request = server->requestsTo(checkPath).first();
        // The client version goes only in the query string, never in a header.
        QVERIFY(request.header("x-share-client-version").isEmpty());
        QVERIFY(request.target.contains(QStringLiteral("client_version=4.7.8.201130")));
    }

    void theCheckAsksTheServerOfALoginUnderWay()
    {
        setAnswer(*server, answer(QStringLiteral("N")));
        setAnswer(*otherServer, answer(QStringLiteral("O")));
        // A pending login with the other server's address and no token.
        configMsg::instance()->setPendingAccount(Account(otherServer->url(), QString(), 0, {}, {}, {}, 0));
        QCOMPARE(check().size(), 1);
        QCOMPARE(otherServer->requestsTo(checkPath).size(), 1);
        QCOMPARE(server->requestsTo(checkPath).size(), 0);
        QCOMPARE(dialog()->checkInfo().value("server_addr").toString(), otherServer->url().toString());

        configMsg::instance()->setPendingAccount(Account());
        // With the pending login cleared, the check goes back to the saved account, whose N answer
        // shows nothing.
        QCOMPARE(check().size(), 0);
        QCOMPARE(server->requestsTo(checkPath).size(), 1);
    }

    void aFailedCheckIsSilent()
    {
        // A 500 answer ends the check without any dialog.
        server->addFault(FaultRule::answer(checkPath, 500, "{}"));
        QCOMPARE(check().size(), 0);
    }

    void markupInTheAnswerIsShownAsText()
    {
        setAnswer(*server, answer(QStringLiteral("O"), QStringLiteral("<b>9</b>")));
        const QList<Shown> shown = check();
        QCOMPARE(shown.first().serverLine, QStringLiteral("Server_version-<b>9</b>"));
        // The version is shown as typed, with its tags visible and not rendered.
        QCOMPARE(child<QLabel>("serverVersionLabel")->textFormat(), Qt::PlainText);
    }

    void aSecondAnswerRefreshesTheRunningDialog()
    {
        setAnswer(*server, answer(QStringLiteral("O"), QStringLiteral("4.8.0")));
        QStringList lines;
        ModalAnswerer answerer([&](QDialog &) {
            lines << child<QLabel>("serverVersionLabel")->text();
            // A second check is started while the first dialog is still up, with an answer that
            // offers no Update.
            setAnswer(*server, answer(QStringLiteral("X"), QStringLiteral("4.9.0")));
            dialog()->setAutoCheck();
            dialog()->requestVersionCheck();
            // The wait runs inside the callback, so the refreshed text is read from the same open
            // dialog.
            TRY_VERIFY(checksDone());
            lines << child<QLabel>("serverVersionLabel")->text();
            // With no Update offered, Cancel moves to Update's place at 346.
            QCOMPARE(child<C_TextButton>("cancelButton")->x(), 346);
            QTest::mouseClick(child<C_TextButton>("cancelButton"), Qt::LeftButton);
        });
        dialog()->setAutoCheck();
        dialog()->requestVersionCheck();
        TRY_COMPARE(lines.size(), 2);
        TRY_VERIFY(!dialog()->isVisible());
        QTest::qWait(50);
        QCOMPARE(answerer.answered(), 1); // the second answer started no run of its own
        QCOMPARE(lines, (QStringList{"Server_version-4.8.0", "Server_version-4.9.0"}));
        // Both checks reached the server even though only one dialog ran.
        QCOMPARE(server->requestsTo(checkPath).size(), 2);
    }

    void theTickChecksOnlyWhenOnAndTheIntervalHasPassed()
    {
        setAnswer(*server, answer(QStringLiteral("N")));
        const qint64 start = QDateTime::currentSecsSinceEpoch();
        // A clock well past the interval, so only the setting holds the tick back.
        qint64 now = start + VersionDialog::checkIntervalSeconds + 1000;
        dialog()->setClock([&now] { return now; });
        QTest::qWait(50); // ticks every 5 ms
        QCOMPARE(server->requestsTo(checkPath).size(), 0); // the setting is off

        SettingMg::instance()->setCheckVersionOnStart(true);
        // Turning the setting on lets the next tick check.
        TRY_COMPARE(server->requestsTo(checkPath).size(), 1);
        TRY_VERIFY(checksDone());
        now += VersionDialog::checkIntervalSeconds; // not more than the interval since that check
        QTest::qWait(50);
        QCOMPARE(server->requestsTo(checkPath).size(), 1);
        // One second more than the interval is needed: the wait must be strictly longer.
        now += 1;
        TRY_COMPARE(server->requestsTo(checkPath).size(), 2);
        TRY_VERIFY(checksDone());
    }

    // Last: the restart ends the event loop it runs in.
    void updateRestartsTheProgramInUpdateMode()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("driver"));
        const QString marker = dir.filePath(QStringLiteral("arguments"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes its arguments joined by | into a temporary file and renames it, so the
        // marker never appears half written.
        script.write("#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"" + marker.toUtf8() + "\"\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        // The restart launches this script instead of the program.
        dialog()->setProgramPath(program);

        setAnswer(*server, answer(QStringLiteral("O")));
        ModalAnswerer answerer(
            [](QDialog &) { QTest::mouseClick(child<C_TextButton>("updateButton"), Qt::LeftButton); });
        // Queued so that exec below starts first and the check runs inside that loop.
        QTimer::singleShot(0, [] {
            dialog()->setAutoCheck();
            dialog()->requestVersionCheck();
        });
        // The restart ends the loop with code 1001.
        QCOMPARE(QCoreApplication::exec(), 1001);
        TRY_VERIFY(QFile::exists(marker));
        QFile arguments(marker);
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        // A single argument, update: followed by the answer's download address.
        QCOMPARE(arguments.readAll(), QByteArray("update:https://downloads.example.com/client setup.msi|"));
    }
};

TOVRIN_TEST_MAIN(TestVersionDialog)
#include "tst_versiondialog.moc"
