// The uninstall question against a real configuration folder in a private HOME.

#include "common/dialog-run.h"
#include "common/named-child.h"
#include "common/readonly-folder.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "mgr/configmsg.h"
#include "mgr/vekconfig.h"
#include "platform/dataprotection.h"
#include "platform/package-installer.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/baseuiwidget/vekcheckbox.h"
#include "view/msg-box.h"
#include "view/uninstallhelperdialog.h"

#include <QLabel>
#include <QStandardPaths>

namespace {

QString configDir()
{
    return configMsg::instance()->configDir();
}

void writeFile(const QString &path)
{
    // A failed QVERIFY returns only from this helper, so the calling test goes on and fails at its
    // own later checks.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("data");
}

// The key that seals the stored token, beside the configuration folder.
QString keyFile()
{
    // The key lies under the generic data location rather than inside configDir(), so removing the
    // configuration folder alone would leave it behind.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/tovrin-driver/data.key");
}

C_TextButton *okButton(const QDialog &dialog)
{
    return namedChild<C_TextButton>(dialog, "okButton");
}

void tick(const QDialog &dialog)
{
    QCheckBox *box = namedChild<Vek_CheckBox>(dialog, "confirmBox");
    // Clicks 8 pixels in from the left edge at half the height, for example (8, 10) on a
    // 20-pixel-high box, instead of QTest's default centre point. Each call toggles the box, so
    // two calls leave it unticked.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Runs the dialog; once it shows, does each step in turn.
int execWith(UninstallHelperDialog &dialog, const QList<std::function<void()>> &steps)
{
    // A zero-delay timer fires only once exec() is running its event loop, so the steps act on a
    // shown dialog. Giving the dialog as context drops the timer if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog, steps] {
        for (const auto &step : steps)
            step();
        // Closing with -1 keeps exec() from blocking forever and tells "left open" apart from
        // Accepted (1) and Rejected (0).
        if (dialog.isVisible())
            dialog.done(-1); // the steps left it open
    });
    return dialog.exec();
}

} // namespace

class TestUninstallHelperDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OrlendConfig::instance(); }

    void init()
    {
        // If the last test made configDir() a symlink, this removes the link itself before the
        // recursive removal runs.
        QFile::remove(configDir()); // a link left by a test
        QDir(configDir()).removeRecursively();
        writeFile(configDir() + QStringLiteral("/accounts.db"));
        writeFile(configDir() + QStringLiteral("/logs/drive-2020-11-30.log"));
        // Sealing a token creates the key file, which the later tests expect to survive a cancel
        // and to be gone after OK.
        QVERIFY(!protectData("token").isEmpty()); // makes the key
        QFile::remove(platform::packageInstallerJournal());
        // The journal is cleared first, so each test starts with exactly one recorded installer
        // request. Cancel must keep it at one, and OK must empty it.
        QVERIFY(platform::startPackageInstaller(configDir() + QStringLiteral("/update_data/setup.msi")));
    }

    void buildsItsQuestionOnTop()
    {
        UninstallHelperDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Clear Data"));
        QCOMPARE(dialog.size(), QSize(398, 173));
        QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        // The label and check box are only looked up after initOnce(), which the test calls before
        // reading them.
        dialog.initOnce();
        QCOMPARE(namedChild<QLabel>(dialog, "questionLabel")->text(),
                 QStringLiteral("Whether to clear user data?"));
        QVERIFY(!namedChild<Vek_CheckBox>(dialog, "confirmBox")->isChecked());
        // OK stays disabled until the box is ticked, which the next two tests depend on.
        QCOMPARE(okButton(dialog)->state(), int(BaseButton::Disabled));
    }

    void okWithoutTheTickDeletesNothing()
    {
        UninstallHelperDialog dialog;
        // A click on the disabled OK closes nothing, so the dialog ends through execWith's -1.
        const int result = execWith(dialog, {[&] { QTest::mouseClick(okButton(dialog), Qt::LeftButton); }});
        QCOMPARE(result, -1); // still open
        QVERIFY(QFile::exists(configDir() + QStringLiteral("/accounts.db")));
    }

    void tickingEnablesOkAndUntickingDisablesIt()
    {
        UninstallHelperDialog dialog;
        // Tick, check Normal, untick, then click: the second tick returns OK to Disabled, so the
        // final click closes nothing.
        const int result = execWith(dialog, {[&] { tick(dialog); },
                                             [&] { QCOMPARE(okButton(dialog)->state(), int(BaseButton::Normal)); },
                                             [&] { tick(dialog); },
                                             [&] { QTest::mouseClick(okButton(dialog), Qt::LeftButton); }});
        QCOMPARE(result, -1);
        QCOMPARE(okButton(dialog)->state(), int(BaseButton::Disabled));
        QVERIFY(QFile::exists(configDir() + QStringLiteral("/accounts.db")));
    }

    void cancelAndCloseKeepTheData_data()
    {
        QTest::addColumn<QString>("button");
        // Each row names the child object to click. Both names must end the dialog as Rejected.
        QTest::newRow("Cancel") << "cancelButton";
        QTest::newRow("close button") << "closeButton";
    }
    void cancelAndCloseKeepTheData()
    {
        QFETCH(QString, button);
        UninstallHelperDialog dialog;
        const int result = execWith(dialog, {[&] { tick(dialog); },
                                             [&] {
                                                 QTest::mouseClick(dialog.findChild<QWidget *>(button),
                                                                   Qt::LeftButton);
                                             }});
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(QFile::exists(configDir() + QStringLiteral("/accounts.db")));
        QVERIFY(QFile::exists(keyFile()));
        QCOMPARE(platform::packageInstallerRequests().size(), 1);
    }

    // What is kept for the user outside the folder goes with it: the key
    // that seals the token and the installer's journal.
    void tickAndOkRemoveTheKeyAndTheJournalToo()
    {
        QVERIFY(QFile::exists(keyFile()));
        UninstallHelperDialog dialog;
        const int result = execWith(dialog, {[&] { tick(dialog); },
                                             [&] { QTest::mouseClick(okButton(dialog), Qt::LeftButton); }});
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(!QFileInfo::exists(configDir()));
        QVERIFY(!QFileInfo::exists(keyFile()));
        // The key's own folder must go too, not just the file inside it.
        QVERIFY(!QFileInfo::exists(QFileInfo(keyFile()).path()));
        QVERIFY(!QFileInfo::exists(platform::packageInstallerJournal()));
        QVERIFY(platform::packageInstallerRequests().isEmpty());
    }

    void tickAndOkRemoveTheFolderButNothingALinkLeadsTo()
    {
        QTemporaryDir outside;
        writeFile(outside.filePath(QStringLiteral("keep.txt")));
        // One link to an outside folder and one to an outside file: deletion must remove the links
        // without following them into the temporary folder.
        QVERIFY(QFile::link(outside.path(), configDir() + QStringLiteral("/cache_link")));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("keep.txt")), configDir() + QStringLiteral("/file_link")));

        UninstallHelperDialog dialog;
        const int result = execWith(dialog, {[&] { tick(dialog); },
                                             [&] { QTest::mouseClick(okButton(dialog), Qt::LeftButton); }});
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(!QFileInfo::exists(configDir()));
        QVERIFY(QFile::exists(outside.filePath(QStringLiteral("keep.txt"))));
        // Only the configuration folder goes; its parent, the home folder, must remain.
        QVERIFY(QDir::home().exists()); // the folder's parent stays
    }

    // The cache of the user's files lies in the folder, hidden files and folders among them.
    void tickAndOkRemoveHiddenEntriesToo()
    {
        writeFile(configDir() + QStringLiteral("/file_data/repo/.env"));
        writeFile(configDir() + QStringLiteral("/file_data/repo/.git/config"));
        // A hidden link whose target does not exist, so the deletion has to handle an entry that
        // cannot be followed.
        QVERIFY(QFile::link(configDir() + QStringLiteral("/nowhere"), configDir() + QStringLiteral("/.dangling")));

        UninstallHelperDialog dialog;
        const int result = execWith(dialog, {[&] { tick(dialog); },
                                             [&] { QTest::mouseClick(okButton(dialog), Qt::LeftButton); }});
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(!QFileInfo::exists(configDir()));
    }

    // What cannot be deleted (a read-only folder in it) is reported with
    // where it lies; the rest goes, and the question closes all the same.
    void dataLeftBehindIsReported()
    {
        const QString logs = configDir() + QStringLiteral("/logs");
        QStringList shown;
        // Only MsgBox dialogs are answered. Their text is recorded with line breaks removed so it
        // compares as one sentence, then their OK is clicked.
        ModalAnswerer answerer([&](QDialog &box) {
            if (!qobject_cast<MsgBox *>(&box))
                return;
            shown << namedChild<QLabel>(box, "textLabel")->text().remove(QLatin1Char('\n'));
            QVERIFY(box.windowFlags() & Qt::WindowStaysOnTopHint); // above the question
            QTest::mouseClick(namedChild<C_TextButton>(box, "okButton"), Qt::LeftButton);
        });
        UninstallHelperDialog dialog;
        {
            // The read-only folder lives only for this inner scope, which ends before the file
            // checks below.
            testenv::ReadOnlyFolder held(logs);
            if (!held.isReady())
                SKIP_UNLESS_CI("the folder cannot be made read-only here");
            const int result = execWith(dialog, {[&] { tick(dialog); },
                                                 [&] { QTest::mouseClick(okButton(dialog), Qt::LeftButton); }});
            QCOMPARE(result, int(QDialog::Accepted));
        }
        // Exactly one message is expected, naming the folder with native separators.
        QCOMPARE(shown, QStringList{"The user data could not be deleted in full: what is left is in "
                                    + QDir::toNativeSeparators(configDir()) + "."});
        // The log inside the read-only folder survives while accounts.db beside it is deleted, so
        // deletion goes on past the failure.
        QVERIFY(QFile::exists(logs + QStringLiteral("/drive-2020-11-30.log")));
        QVERIFY(!QFile::exists(configDir() + QStringLiteral("/accounts.db")));
    }

    void aConfigurationFolderThatIsALinkLosesOnlyTheLink()
    {
        QTemporaryDir outside;
        writeFile(outside.filePath(QStringLiteral("accounts.db")));
        // configDir() is replaced by a symlink to a temporary folder holding its own accounts.db.
        QVERIFY(QDir(configDir()).removeRecursively());
        QVERIFY(QFile::link(outside.path(), configDir()));

        UninstallHelperDialog dialog;
        const int result = execWith(dialog, {[&] { tick(dialog); },
                                             [&] { QTest::mouseClick(okButton(dialog), Qt::LeftButton); }});
        QCOMPARE(result, int(QDialog::Accepted));
        // Neither the link nor a folder may remain at that path, yet the file behind the link must
        // be untouched.
        QVERIFY(!QFileInfo(configDir()).isSymLink());
        QVERIFY(!QFileInfo::exists(configDir()));
        QVERIFY(QFile::exists(outside.filePath(QStringLiteral("accounts.db"))));
    }
};

TOVRIN_TEST_MAIN(TestUninstallHelperDialog)
#include "tst_uninstallhelperdialog.moc"
