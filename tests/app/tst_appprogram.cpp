// The application controller: the start, login and logout reaching the folder
// and transfer managers, opening the drive, ending the process, and the done
// reports that patch the cached listings and refresh the shell's windows;
// against the fake server.

#include "appprogram.h"
#include "common/folderwait.h"
#include "common/dialog-run.h"
#include "common/drivefixture.h"
#include "common/named-child.h"
#include "common/shellrefresh.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "file/download-task.h"
#include "file/file-mgr.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "platform/shell-change-notify.h"
#include "platform/shell-open.h"
#include "view/fileloading.h"
#include "view/loginpage.h"

#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace drivefixture;

namespace {

const QString kLib = QStringLiteral("aaaa1111-0000-4000-8000-000000000001");
const QString kDriveShellPath =
    QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}");

// The cached listing of a folder; empty when none is cached.
QStringList cached(const QString &folder)
{
    std::vector<ListFilesInfo> entries;
    FolderMgr::instance()->tryqueryGetFiles(kLib, folder, entries);
    return entryNames(entries);
}

// Lists the folder so that it is cached.
void list(const QString &folder)
{
    qint32 code = 0;
    folderwait::getFiles(FolderMgr::instance(), kLib, folder, code);
    QCOMPARE(code, 0);
    QVERIFY(!cached(folder).isEmpty());
}

} // namespace

class TestAppProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<DriveFixture> fx;
    QStringList openedSoFar;

    // What was asked of the desktop to open since the test began.
    QStringList opened()
    {
        openedSoFar += platform::takeShellOpened();
        return openedSoFar;
    }

    static int runMainLoopThen(std::function<void()> action)
    {
        QTimer::singleShot(0, action);
        return QCoreApplication::exec();
    }

    // Hands the fixture's account to the managers through the controller and
    // waits for the library list.
    bool login()
    {
        APPProgram::instance()->setAccount(fx->account);
        // Until the login's refresh has the library's head, its reply would
        // drop a listing made meanwhile, whenever it came.
        return QTest::qWaitFor([] {
            return FolderMgr::instance()->getAllRepo(-1).size() == 1
                   && !FolderMgr::instance()->repoById(kLib).headCommitId.isEmpty();
        }, folderwait::kWaitMs);
    }

    static bool managersLoggedOut()
    {
        return FolderMgr::instance()->getAllRepo(-1).isEmpty() && !FileMgr::instance()->account().isValid();
    }

    // The shell windows of these folders of Docs that a refresh pass reloads.
    static QStringList refreshedOf(const QStringList &folders)
    {
        return refreshedFolders(folders, [](const QString &folder) { return drive("/My Repositories/Docs" + folder); });
    }

private slots:
    void initTestCase()
    {
        OrlendConfig::instance();
        QVERIFY(configMsg::instance()->initDirsAndDb());
        SettingMg::instance()->init();
        APPProgram::instance();
    }

    void init()
    {
        fx = std::make_unique<DriveFixture>();
        FakeModel &model = fx->server->model();
        model.addLibrary(library(kLib, "Docs"));
        model.writeFile(kLib, "/top.txt", "t");
        model.writeFile(kLib, "/r/a.txt", "a");
        model.writeFile(kLib, "/r/b.txt", "b");
        model.writeFile(kLib, "/a/b/c.txt", "c");
        model.writeFile(kLib, "/a/d/e.txt", "e");
        configMsg::instance()->clearAccounts();
        QCoreApplication::sendPostedEvents(); // the logout it reports
        WinFileOperationMgr::instance()->refreshPending();
        ShellWindows::instance()->takeRefreshed();
        platform::takeShellOpened();
        openedSoFar.clear();
    }

    void cleanup()
    {
        QCoreApplication::sendPostedEvents();
        APPProgram::instance()->setAccount(Account());
        fx.reset();
    }

    void instanceIsOneObjectWithoutParent()
    {
        QVERIFY(APPProgram::instance());
        QCOMPARE(APPProgram::instance(), APPProgram::instance());
        QVERIFY(!APPProgram::instance()->parent());
    }

    // A stored, logged-in account reaches both managers; the drive opens a
    // second later, and no login page shows.
    void startWithStoredLoginOpensTheDrive()
    {
        Account stored = fx->account;
        QVERIFY(configMsg::instance()->saveAccount(stored));
        QCoreApplication::sendPostedEvents();
        APPProgram::instance()->setAccount(Account());
        int dialogs = 0;
        ModalAnswerer answerer([&dialogs](QDialog &dialog) {
            ++dialogs;
            dialog.reject();
        });

        APPProgram::instance()->slot_start();
        QCOMPARE(FileMgr::instance()->account().token, kToken);
        QVERIFY(opened().isEmpty());
        TRY_COMPARE(FolderMgr::instance()->getAllRepo(-1).keys(), QStringList{kLib});
        TRY_COMPARE(opened(), QStringList{kDriveShellPath});
        QCOMPARE(dialogs, 0);
    }

    // Without one the login page shows; the drive opens only after a login,
    // whose account reaches the managers through the account store.
    void startWithoutLoginShowsTheLoginPage_data()
    {
        QTest::addColumn<bool>("logIn");
        QTest::newRow("closed") << false;
        QTest::newRow("logged in") << true;
    }
    void startWithoutLoginShowsTheLoginPage()
    {
        QFETCH(bool, logIn);
        const FakeServerOptions options = fx->server->options();
        int pages = 0;
        ModalAnswerer answerer([&](QDialog &dialog) {
            auto *page = qobject_cast<LoginPage *>(&dialog);
            QVERIFY(page);
            ++pages;
            if (!logIn) {
                page->reject();
                return;
            }
            namedChild<QComboBox>(*page, "serverBox")->setEditText(fx->server->url().toString());
            namedChild<QLineEdit>(*page, "accountEdit")->setText(options.userName);
            namedChild<QLineEdit>(*page, "passwordEdit")->setText(options.password);
            QTest::mouseClick(namedChild(*page, "loginButton"), Qt::LeftButton);
        });

        // A login that takes a while keeps its page open: still one page.
        fx->server->addFault(FaultRule::delay("/api2/auth-token/", 200));
        APPProgram::instance()->slot_start();
        QCOMPARE(pages, 1);
        if (!logIn) {
            QVERIFY(opened().isEmpty());
            QVERIFY(managersLoggedOut());
            return;
        }
        TRY_COMPARE(FileMgr::instance()->account().token, options.loginToken);
        TRY_COMPARE(FolderMgr::instance()->getAllRepo(-1).keys(), QStringList{kLib});
        TRY_COMPARE(opened(), QStringList{kDriveShellPath});
    }

    void loginAskedAgainRaisesTheOpenPage()
    {
        int pages = 0;
        ModalAnswerer answerer([&](QDialog &dialog) {
            ++pages;
            APPProgram::instance()->loginAndOpenDrive(); // from inside the page's loop
            dialog.reject();
        });
        APPProgram::instance()->loginAndOpenDrive();
        QCOMPARE(pages, 1);
    }

    // Logout forgets the saved accounts; the managers drop the account's
    // libraries, listings and transfers, and its cached files stay on disk.
    void logoutEmptiesTheDriveAndKeepsTheCache()
    {
        Account stored = fx->account;
        QVERIFY(configMsg::instance()->saveAccount(stored));
        QCoreApplication::sendPostedEvents();
        QVERIFY(login());
        list("/r");
        const QString cachedFile = fx->localPath(kLib, "/r/a.txt");
        DriveFixture::writeLocal(cachedFile, "a");
        FileMgr::instance()->addDownloadTask(kLib, "/r/b.txt", fx->localPath(kLib, "/r/b.txt"), LEVEL_NORMAL);
        QVERIFY(FileMgr::instance()->hasTasks());
        takeShellChanges();
        auto *tray = new QSystemTrayIcon;
        APPProgram::instance()->setTrayIcon(tray);

        APPProgram::instance()->logout();
        QVERIFY(configMsg::instance()->accounts().isEmpty());
        QCOMPARE(takeShellChanges().size(), 1);
        QCOMPARE(tray->toolTip(), appTitle());
        TRY_VERIFY(managersLoggedOut());
        QVERIFY(!FileMgr::instance()->hasTasks());
        QVERIFY(cached("/r").isEmpty());
        QVERIFY(QFile::exists(cachedFile));
        APPProgram::instance()->setTrayIcon(nullptr);
        delete tray;
    }

    // The store's signals reach the managers from the event loop, not inside
    // the call that emitted them.
    void accountSignalsAreQueued()
    {
        Account stored = fx->account;
        QVERIFY(configMsg::instance()->saveAccount(stored));
        QVERIFY(!FileMgr::instance()->account().isValid());
        TRY_COMPARE(FileMgr::instance()->account().token, kToken);
        configMsg::instance()->logoutCurrentAccount();
        QCOMPARE(FileMgr::instance()->account().token, kToken);
        TRY_VERIFY(managersLoggedOut());
    }

    void openDriveShowsTheAccountsCache()
    {
        APPProgram::instance()->slot_open_drive();
        QCOMPARE(platform::takeShellOpened(), QStringList{kDriveShellPath});
    }

    // Each open of a file still loading gets its own dialog, on top at first.
    void awaitedOpensShowLoadingDialogs()
    {
        const auto loadings = [] { return QApplication::topLevelWidgets().count(); };
        const int before = loadings();
        DriveFixture::writeLocal(fx->localPath(kLib, "/r/a.txt"), "a"); // a.txt's download is over
        emit APPProgram::instance()->async_await_open(kLib, "/r/a.txt", fx->localPath(kLib, "/r/a.txt"));
        emit APPProgram::instance()->async_await_open(kLib, "/r/b.txt", fx->localPath(kLib, "/r/b.txt"));
        QCOMPARE(loadings(), before); // queued
        QCoreApplication::sendPostedEvents();
        QList<FileLoading *> shown;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *loading = qobject_cast<FileLoading *>(widget))
                shown << loading;
        }
        QCOMPARE(shown.size(), 2);
        for (FileLoading *loading : qAsConst(shown)) {
            QVERIFY(loading->isVisible());
            QVERIFY(!loading->isModal());
            QVERIFY(loading->windowFlags() & Qt::WindowStaysOnTopHint);
        }
        // No download is under way: each goes, and only the file that is there opens.
        TRY_COMPARE(loadings(), before);
        QCOMPARE(platform::takeShellOpened(), QStringList{fx->localPath(kLib, "/r/a.txt")});
    }

    void uploadDoneDropsTheListingsUpToTheTop()
    {
        QVERIFY(login());
        for (const char *folder : {"/", "/a", "/a/b", "/a/d"})
            list(folder);
        APPProgram::instance()->slot_upload_done(kLib, "/a/b/c.txt");
        for (const char *folder : {"/", "/a", "/a/b"})
            QVERIFY2(FolderMgr::instance()->dirId(kLib, folder).isEmpty(), qPrintable(folder));
        QVERIFY(!cached("/a/d").isEmpty());
        QCOMPARE(refreshedOf({"/a/b", "/a", ""}), QStringList{"/a/b"});
    }

    // The other reports, on the cached listing of /r (or of the top).
    void doneReportsPatchTheFolder_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("listing"); // empty: dropped
        QTest::newRow("download") << "download" << "/r/a.txt" << "/r" << QStringList{"a.txt", "b.txt"};
        QTest::newRow("delete") << "delete" << "/r/a.txt" << "/r" << QStringList{"b.txt"};
        QTest::newRow("delete at the top") << "delete" << "//top.txt" << "" << QStringList{"a", "r"};
        QTest::newRow("server rename") << "rename" << "/r/a.txt" << "/r" << QStringList{"z.txt", "b.txt"};
        QTest::newRow("local rename") << "local rename" << "/r/a.txt" << "/r" << QStringList{"a.txt", "b.txt"};
        QTest::newRow("copy into") << "copy" << "/r/*" << "/r" << QStringList();
        QTest::newRow("move into") << "move" << "/r/*" << "/r" << QStringList();
    }
    void doneReportsPatchTheFolder()
    {
        QFETCH(QString, report);
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QStringList, listing);
        QVERIFY(login());
        const QString listed = folder.isEmpty() ? "/" : folder;
        list(listed);
        APPProgram *program = APPProgram::instance();
        if (report == "download")
            program->slot_download_done(kLib, path);
        else if (report == "delete")
            program->slot_delete_done(kLib, path);
        else if (report == "rename" || report == "local rename")
            program->slot_rename_done(kLib, path, "z.txt", report == "rename");
        else if (report == "copy")
            program->slot_copy_done(kLib, path);
        else
            program->slot_move_done(kLib, path);
        QCOMPARE(cached(listed), listing);
        QCOMPARE(refreshedOf({folder, "/a"}), QStringList{folder});
    }

    // A report emitted under one account and delivered after the account
    // changed patches nothing.
    void doneReportsOfAnEarlierAccountAreDropped_data()
    {
        QTest::addColumn<bool>("accountChanged");
        QTest::newRow("same account") << false;
        QTest::newRow("account changed meanwhile") << true;
    }
    void doneReportsOfAnEarlierAccountAreDropped()
    {
        QFETCH(bool, accountChanged);
        QVERIFY(login());
        list("/r");
        emit FolderMgr::instance()->signal_delete_done(kLib, "/r/a.txt");
        if (accountChanged) {
            QVERIFY(login()); // delivered during the new login's wait
            list("/r");
        }
        QCoreApplication::sendPostedEvents();
        QCOMPARE(cached("/r"), accountChanged ? (QStringList{"a.txt", "b.txt"}) : QStringList{"b.txt"});
    }

    // Before the main loop runs an exit request changes nothing: later nested
    // loops (modal dialogs) still run normally.
    void exitBeforeLoopHasNoEffect()
    {
        APPProgram::instance()->exitApp(0, QString(), QStringList());
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&loop] { loop.exit(5); });
        QCOMPARE(loop.exec(), 5);
    }

    void exitEndsLoopWithCode()
    {
        const int code = runMainLoopThen([] { APPProgram::instance()->exitApp(3, QString(), QStringList()); });
        QCOMPARE(code, 3);
    }

    void exitHidesAndReleasesTray()
    {
        auto *tray = new QSystemTrayIcon;
        QPointer<QSystemTrayIcon> watch(tray);
        APPProgram::instance()->setTrayIcon(tray);
        QCOMPARE(tray->toolTip(), appTitle());
        tray->show();
        bool hiddenBeforeExit = false;
        const int code = runMainLoopThen([&] {
            APPProgram::instance()->exitApp(0, QString(), QStringList());
            hiddenBeforeExit = watch && !watch->isVisible();
        });
        QCOMPARE(code, 0);
        QVERIFY(hiddenBeforeExit);
        QVERIFY(!watch); // deleted when the loop ended
        APPProgram::instance()->setTrayToolTip("ignored without a tray");
    }

    void exitWithProgramStartsItDetached()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath("started with args");
        const int code = runMainLoopThen([&] {
            APPProgram::instance()->exitApp(1001, "/bin/sh",
                                            {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", "update:https://x/y z", marker});
        });
        QCOMPARE(code, 1001);
        TRY_VERIFY(QFile::exists(marker) && QFileInfo(marker).size() > 0);
        QFile file(marker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("update:https://x/y z"));
    }

    void failedStartStillExits()
    {
        const int code = runMainLoopThen([] {
            APPProgram::instance()->exitApp(1001, "/nonexistent/program", {"a"});
        });
        QCOMPARE(code, 1001);
    }
};

TOVRIN_TEST_MAIN(TestAppProgram)
#include "tst_appprogram.moc"
