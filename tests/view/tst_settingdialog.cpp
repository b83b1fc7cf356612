// The settings dialog against the real settings files in a private HOME.

#include "common/dialog-run.h"
#include "common/named-child.h"
#include "common/readonly-folder.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "platform/autostart-folder.h"
#include "utils/autostart-utils.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/baseuiwidget/vekcheckbox.h"
#include "view/msg-box.h"
#include "view/settingdialog.h"
#include "view/table/vektablewidget.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTextDocument>
#include <QToolButton>

#include <memory>

namespace {

QString settingsPath()
{
    // The file the basic-tab switches are stored in, inside the folder configMsg reports.
    return configMsg::instance()->configDir() + QStringLiteral("/setting.ini");
}

QByteArray settingsBytes()
{
    QFile file(settingsPath());
    // A missing or unreadable file reads as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool storedFlag(const QString &key)
{
    // A fresh QSettings reads the file itself, so the check sees what is stored rather than what
    // SettingMg holds in memory.
    return QSettings(settingsPath(), QSettings::IniFormat).value(key).toBool();
}

// The stored list is returned, and the stored default through the optional out-parameter; both
// come from configMsg's store.
QStringList storedServers(QString *defaultServer = nullptr)
{
    QString stored;
    const QStringList list = configMsg::instance()->readServerList(stored);
    if (defaultServer)
        *defaultServer = stored;
    return list;
}

QString storedDefault()
{
    QString stored;
    storedServers(&stored);
    return stored;
}

QString localInfoPath()
{
    // The file the server list is saved in, so its tests expect the "not saved" message to name
    // this path.
    return configMsg::instance()->configDir() + QStringLiteral("/localinfo.ini");
}

// A settings file that cannot be written while this lives: in a read-only
// folder (a read-only home, a full disk), or with a folder in its place.
class UnwritableFile
{
public:
    // Writes are made to fail in one of two ways. The first puts a ReadOnlyFolder over the file's
    // folder. The second moves the file aside to path.aside and creates a folder at its path.
    // isReady is false when the chosen setup did not succeed.
    UnwritableFile(const QString &path, bool readOnlyFolder) : m_path(path)
    {
        if (readOnlyFolder) {
            m_folder = std::make_unique<testenv::ReadOnlyFolder>(QFileInfo(path).path());
            m_ready = m_folder->isReady();
        } else {
            // The file is moved aside only if it exists; mkdir then needs the path to be free.
            m_ready = (!QFile::exists(path) || QFile::rename(path, aside())) && QDir().mkdir(path);
        }
    }
    ~UnwritableFile()
    {
        // The read-only folder is undone when m_folder is destroyed. The other way is undone here,
        // and only after a setup that succeeded: the folder is removed and the file moved back.
        if (m_folder || !m_ready)
            return;
        QDir().rmdir(m_path);
        QFile::rename(aside(), m_path);
    }

    bool isReady() const { return m_ready; }

private:
    QString aside() const { return m_path + QStringLiteral(".aside"); }

    QString m_path;
    std::unique_ptr<testenv::ReadOnlyFolder> m_folder;
    bool m_ready = false;
};

QString notSavedText(const QString &file)
{
    // The message the dialog shows when a settings file cannot be written, with the path in the
    // platform's separators; tests compare it word for word.
    return "The change could not be saved: " + QDir::toNativeSeparators(file) + " cannot be written.";
}

// Answers each message box with OK, keeping its text.
struct BoxAnswerer
{
    QStringList shown;
    // Runs for each modal box while this lives. The wrap's line breaks are removed, so the text
    // compares equal to the message it came from.
    ModalAnswerer answerer{[this](QDialog &box) {
        shown << namedChild<QLabel>(box, "textLabel")->text().remove(QLatin1Char('\n'));
        QTest::mouseClick(namedChild<C_TextButton>(box, "okButton"), Qt::LeftButton);
    }};
};

// A settings dialog shown modelessly, so that the test can drive it.
struct OpenDialog
{
    explicit OpenDialog(int tab)
    {
        // The tab is chosen before show, so the window opens on it. Waiting for exposure lets
        // later clicks land on a mapped window.
        dialog->showTab(tab);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), waits::kSucceedsMs));
    }

    template <typename T>
    T *child(const char *name) const
    {
        return namedChild<T>(*dialog, name);
    }
    VekTableWidget *table() const { return child<VekTableWidget>("serverTable"); }
    QLineEdit *field() const { return child<QLineEdit>("addressEdit"); }

    void add(const QString &address)
    {
        field()->setText(address);
        QTest::mouseClick(child<C_TextButton>("addButton"), Qt::LeftButton);
    }
    // On the box itself: the rest of the line may lie outside what takes clicks.
    void tick(const char *box)
    {
        QCheckBox *checkBox = child<Vek_CheckBox>(box);
        // Clicked 8 pixels in and halfway down; for a box 20 pixels high the click lands at (8,
        // 10).
        QTest::mouseClick(checkBox, Qt::LeftButton, {}, QPoint(8, checkBox->height() / 2));
    }
    void clickRow(int row)
    {
        // The center of the row's first cell, in viewport coordinates as visualRect gives them.
        const QRect cell = table()->visualRect(table()->model()->index(row, 0));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Calls the table's cell-entered slot directly, in place of moving the mouse onto column 0 of
    // the row.
    void hover(int row) { table()->slot_cell_entered(row, 0); }
    QToolButton *deleteButton(int row) const
    {
        // Column 2 holds the delete button as a cell widget; the result is null for a row that
        // shows none.
        return qobject_cast<QToolButton *>(table()->cellWidget(row, 2));
    }
    // Column 1 holds the mark, which reads "Default" on the default row.
    QString mark(int row) const { return table()->item(row, 1)->text(); }
    QStringList addresses() const
    {
        QStringList shown;
        for (int row = 0; row < table()->rowCount(); ++row)
            shown << table()->item(row, 0)->text();
        return shown;
    }
    // The rows that show "Default" and the rows that show a delete button.
    QList<int> markedRows() const
    {
        QList<int> rows;
        for (int row = 0; row < table()->rowCount(); ++row) {
            if (mark(row) == QLatin1String("Default"))
                rows << row;
        }
        return rows;
    }
    QList<int> rowsWithButton() const
    {
        QList<int> rows;
        for (int row = 0; row < table()->rowCount(); ++row) {
            if (deleteButton(row))
                rows << row;
        }
        return rows;
    }

    // Built before the constructor body runs, so showTab has a dialog to act on. It is destroyed
    // when the OpenDialog ends at the close of each test.
    std::unique_ptr<SettingDialog> dialog = std::make_unique<SettingDialog>();
};

} // namespace

class TestSettingDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OrlendConfig::instance(); }

    // Each test starts with no stored servers and no default.
    void init() { configMsg::instance()->writeServerList(QString(), {}); }

    void openingShowsTheStoredStatesAndWritesNothing()
    {
        SettingMg::instance()->setShowNotifications(true);
        SettingMg::instance()->setCheckVersionOnStart(false);
        // The states are stored first and the bytes taken after, so any write made while opening
        // would show up as a difference.
        const QByteArray before = settingsBytes();
        OpenDialog open(SettingDialog::BasicTab);
        QVERIFY(open.child<Vek_CheckBox>("notificationBox")->isChecked());
        QVERIFY(!open.child<Vek_CheckBox>("autoRunBox")->isChecked());
        QVERIFY(!open.child<Vek_CheckBox>("versionCheckBox")->isChecked());
        QVERIFY(open.child<Vek_CheckBox>("notificationBox")->isVisible());
        QVERIFY(!open.table()->isVisible());
        QVERIFY(open.child<C_TextButton>("basicTab")->isChecked());
        QVERIFY(!open.child<C_TextButton>("saveButton")->isVisible());
        QCOMPARE(settingsBytes(), before);
    }

    void eachBoxIsStoredTheMomentItChanges()
    {
        SettingMg::instance()->setShowNotifications(false);
        OpenDialog open(SettingDialog::BasicTab);
        // Every tick must reach the file at once, with no save step; each key is read from the
        // file right after its box is clicked.
        open.tick("notificationBox");
        QVERIFY(storedFlag(QStringLiteral("dubble")));
        open.tick("versionCheckBox");
        QVERIFY(storedFlag(QStringLiteral("chech_version")));
        open.tick("autoRunBox");
        QVERIFY(storedFlag(QStringLiteral("auto_star")));
        // Turning auto run on also writes the autostart entry. queryAutostartEntry gives 1 here
        // and 0 after the second dialog turns it off.
        QCOMPARE(platform::queryAutostartEntry(appTitle()), 1);

        QTest::mouseClick(open.child<C_TextButton>("closeDialogButton"), Qt::LeftButton);
        QVERIFY(!open.dialog->isVisible());
        QCOMPARE(open.dialog->result(), int(QDialog::Rejected));
        QVERIFY(storedFlag(QStringLiteral("dubble"))); // closing undoes nothing

        // A new dialog reads the stored state, so its first tick turns auto run off.
        OpenDialog again(SettingDialog::BasicTab);
        again.tick("autoRunBox");
        QVERIFY(!storedFlag(QStringLiteral("auto_star")));
        QCOMPARE(platform::queryAutostartEntry(appTitle()), 0);
    }

    // A change of the autostart entry that fails leaves the box showing what
    // is stored, and says so.
    void autoRunThatCannotChangeShowsTheStoredStateAndSaysSo_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("message");
        QTest::newRow("turning on") << false
                                    << "Auto run could not be turned on: the autostart entry could not be written.";
        QTest::newRow("turning off") << true
                                     << "Auto run could not be turned off: the autostart entry could not be removed.";
    }
    void autoRunThatCannotChangeShowsTheStoredStateAndSaysSo()
    {
        QFETCH(bool, on);
        QFETCH(QString, message);
        const QString folder = platform::autostartFolder();
        // Clears what an earlier row left behind, whether a folder or a file stands at the path.
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        // Each row blocks the change in the direction it needs, then reloads so that SettingMg's
        // autoStart starts at the row's value.
        if (on) // an entry that is a folder cannot be removed as a file
            QVERIFY(QDir().mkpath(folder + "/" + appTitle() + ".desktop/held"));
        else // nothing can be written where a file stands for the folder
            QVERIFY(QDir().mkpath(QFileInfo(folder).path()) && QFile(folder).open(QIODevice::WriteOnly));
        SettingMg::instance()->loadSettings();
        QCOMPARE(SettingMg::instance()->autoStart(), on);

        OpenDialog open(SettingDialog::BasicTab);
        QString shown;
        // Starts at the opposite of the expected value, so the comparison below fails unless the
        // callback ran.
        bool boxShownWithTheMessage = !on;
        ModalAnswerer answerer([&](QDialog &box) {
            shown = namedChild<QLabel>(box, "textLabel")->text().remove(QLatin1Char('\n'));
            // Read while the message is up: the check box must already show the stored state again
            // before the box appears.
            boxShownWithTheMessage = open.child<Vek_CheckBox>("autoRunBox")->isChecked();
            QCOMPARE(box.windowTitle(), appTitle());
            QTest::mouseClick(namedChild<C_TextButton>(box, "okButton"), Qt::LeftButton);
        });
        open.tick("autoRunBox");
        QCOMPARE(answerer.answered(), 1);
        QCOMPARE(shown, message);
        QCOMPARE(boxShownWithTheMessage, on);
        QCOMPARE(open.child<Vek_CheckBox>("autoRunBox")->isChecked(), on);
        QCOMPARE(SettingMg::instance()->autoStart(), on);
        QCOMPARE(storedFlag(QStringLiteral("auto_star")), on);

        // Removes the blocking folder or file and reloads, so later tests find a normal autostart
        // folder.
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        SettingMg::instance()->loadSettings();
    }

    // Switching auto run off where the entry is already gone (removed with
    // the desktop's own tool) is done, not a failure.
    void autoRunOffWhereTheEntryIsGoneIsDone()
    {
        QCOMPARE(writeAutoStartValue(true), 0);
        SettingMg::instance()->loadSettings();
        OpenDialog open(SettingDialog::BasicTab);
        QVERIFY(open.child<Vek_CheckBox>("autoRunBox")->isChecked());
        // The entry is removed while the dialog is open, so the tick finds nothing to remove.
        QVERIFY(QFile::remove(platform::autostartFolder() + "/" + appTitle() + ".desktop"));
        BoxAnswerer boxes;
        open.tick("autoRunBox");
        // No message box appears when the entry is already gone.
        QCOMPARE(boxes.shown, QStringList());
        QVERIFY(!open.child<Vek_CheckBox>("autoRunBox")->isChecked());
        QVERIFY(!SettingMg::instance()->autoStart());
        QVERIFY(!storedFlag(QStringLiteral("auto_star")));
    }

    // A switch that cannot be saved goes back and the dialog says so, rather
    // than looking saved and being gone at the next start; nothing of it
    // comes through with a later save.
    void aSwitchThatCannotBeSavedGoesBackAndSaysSo_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("notification, folder in its place") << "notificationBox" << "dubble" << false;
        QTest::newRow("notification, read-only folder") << "notificationBox" << "dubble" << true;
        QTest::newRow("version check, read-only folder") << "versionCheckBox" << "chech_version" << true;
    }
    void aSwitchThatCannotBeSavedGoesBackAndSaysSo()
    {
        QFETCH(QString, box);
        QFETCH(QString, key);
        QFETCH(bool, readOnlyFolder);
        SettingMg *settings = SettingMg::instance();
        settings->setShowNotifications(false);
        settings->setCheckVersionOnStart(false);
        // Both switches start off, and the dialog opens before the file becomes unwritable, so the
        // failure happens at the moment of saving.
        OpenDialog open(SettingDialog::BasicTab);
        Vek_CheckBox *checkBox = open.child<Vek_CheckBox>(qPrintable(box));
        BoxAnswerer boxes;
        {
            UnwritableFile unwritable(settingsPath(), readOnlyFolder);
            if (!unwritable.isReady())
                SKIP_UNLESS_CI("the folder cannot be made read-only here");
            open.tick(qPrintable(box));
            QCOMPARE(boxes.shown, QStringList{notSavedText(settingsPath())});
            QVERIFY(!checkBox->isChecked());
            // The refused value is rolled back in SettingMg too, not only in the check box.
            QVERIFY(!settings->showNotifications() && !settings->checkVersionOnStart());
            QVERIFY(!storedFlag(key));
        }
        // With the file writable again, auto run is ticked twice, causing two saves. The refused
        // switch must not come through with them, and no second message appears.
        open.tick("autoRunBox");
        open.tick("autoRunBox");
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(!storedFlag(key));
        // Reloading from disk confirms that the file holds both switches off.
        settings->loadSettings();
        QVERIFY(!settings->showNotifications() && !settings->checkVersionOnStart());
    }

    // A server list that cannot be saved: the table shows what is stored,
    // the typed address stays for another try, and the dialog says so.
    void aServerListThatCannotBeSavedShowsWhatIsStoredAndSaysSo_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("add, folder in its place") << "add" << false;
        QTest::newRow("add, read-only folder") << "add" << true;
        QTest::newRow("make default, read-only folder") << "default" << true;
        QTest::newRow("delete, read-only folder") << "delete" << true;
    }
    void aServerListThatCannotBeSavedShowsWhatIsStoredAndSaysSo()
    {
        QFETCH(QString, change);
        QFETCH(bool, readOnlyFolder);
        // The read-only rows start with two addresses, so making row 1 the default and deleting
        // row 0 have something to change. The folder-in-place row starts empty and only adds.
        const QStringList before =
            readOnlyFolder ? QStringList{"https://a.example.com", "https://b.example.com"} : QStringList();
        QVERIFY(configMsg::instance()->writeServerList(QString(), before));
        OpenDialog open(SettingDialog::ServerTab);
        BoxAnswerer boxes;
        UnwritableFile unwritable(localInfoPath(), readOnlyFolder);
        if (!unwritable.isReady())
            SKIP_UNLESS_CI("the folder cannot be made read-only here");
        if (change == QLatin1String("add"))
            open.add(QStringLiteral("https://new.example.com"));
        else if (change == QLatin1String("default"))
            open.clickRow(1);
        else
            QTest::mouseClick(open.deleteButton(0), Qt::LeftButton);

        QCOMPARE(boxes.shown, QStringList{notSavedText(localInfoPath())});
        QCOMPARE(open.addresses(), before);
        QCOMPARE(storedServers(), before);
        QCOMPARE(open.markedRows(), before.isEmpty() ? QList<int>() : QList<int>{0});
        // Only a failed add leaves text in the field, kept for another try.
        QCOMPARE(open.field()->text(), change == QLatin1String("add") ? "https://new.example.com" : QString());
    }

    void showTabSelectsAPage_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("basicShown");
        QTest::addColumn<bool>("serverShown");
        // Rows 2 and 0 show the server and basic pages. Row 1 shows neither page, and values
        // outside the tabs fall back to the basic page.
        QTest::newRow("server") << 2 << false << true;
        QTest::newRow("basic") << 0 << true << false;
        QTest::newRow("past the end") << 5 << true << false;
        QTest::newRow("negative") << -1 << true << false;
        QTest::newRow("the tab without a page") << 1 << false << false;
    }
    void showTabSelectsAPage()
    {
        QFETCH(int, tab);
        QFETCH(bool, basicShown);
        QFETCH(bool, serverShown);
        OpenDialog open(tab);
        QCOMPARE(open.child<Vek_CheckBox>("autoRunBox")->isVisible(), basicShown);
        QCOMPARE(open.child<C_TextButton>("basicTab")->isChecked(), basicShown);
        QCOMPARE(open.table()->isVisible(), serverShown);
        QCOMPARE(open.field()->isVisible(), serverShown);
        QCOMPARE(open.child<C_TextButton>("serverTab")->isChecked(), serverShown);
        QVERIFY(open.child<C_TextButton>("closeDialogButton")->isVisible());
    }

    void tabButtonsSwitchPages()
    {
        OpenDialog open(SettingDialog::BasicTab);
        QTest::mouseClick(open.child<C_TextButton>("serverTab"), Qt::LeftButton);
        QVERIFY(open.table()->isVisible());
        QTest::mouseClick(open.child<C_TextButton>("basicTab"), Qt::LeftButton);
        QVERIFY(!open.table()->isVisible());
    }

    void addingAddressesMarksTheFirstAsDefault()
    {
        OpenDialog open(SettingDialog::ServerTab);
        QVERIFY(open.table()->isEmptyTextShown());
        QCOMPARE(open.table()->emptyText(), QStringLiteral("Please add the server login address first"));

        // The first address becomes the default: row 0 gets the mark and its delete button, and
        // the address is stored at once.
        open.add(QStringLiteral("https://a.example.com"));
        QVERIFY(!open.table()->isEmptyTextShown());
        QCOMPARE(open.addresses(), QStringList{"https://a.example.com"});
        QCOMPARE(open.markedRows(), QList<int>{0});
        QCOMPARE(open.rowsWithButton(), QList<int>{0});
        QCOMPARE(storedDefault(), QStringLiteral("https://a.example.com"));
        QVERIFY(open.field()->text().isEmpty());

        open.add(QStringLiteral("http://"));  // the bare prefix counts
        open.add(QStringLiteral("http://")); // already there: nothing changes, the field empties
        QCOMPARE(open.addresses(), (QStringList{"https://a.example.com", "http://"}));
        QCOMPARE(open.markedRows(), QList<int>{0});
        QCOMPARE(storedServers(), (QStringList{"https://a.example.com", "http://"}));
        QVERIFY(open.field()->text().isEmpty());
        QCOMPARE(open.table()->item(0, 0)->toolTip(), QStringLiteral("Address: https://a.example.com"));
    }

    void invalidAddressesAreRefusedWithAWarning_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");
        const QString scheme = QStringLiteral("It has to start with http:// or https://");
        QTest::newRow("capital scheme") << "HTTP://a.example.com" << scheme;
        QTest::newRow("leading blank") << " https://a.example.com" << scheme;
        QTest::newRow("other scheme") << "ftp://a.example.com" << scheme;
        QTest::newRow("empty") << "" << scheme;
        QTest::newRow("markup") << "<b>bold</b>" << scheme;
        // The saved list is stored joined by commas: one would come back as two addresses.
        const QString comma = QStringLiteral("It cannot contain a comma");
        QTest::newRow("comma") << "https://a,b" << comma;
        QTest::newRow("comma in the path") << "https://a.example.com/x,y" << comma;
        QTest::newRow("trailing comma") << "http://a.example.com," << comma;
    }
    void invalidAddressesAreRefusedWithAWarning()
    {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        OpenDialog open(SettingDialog::ServerTab);
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        // The callback also checks that the box carries the app title and shows no Cancel button.
        ModalAnswerer answerer([&](QDialog &box) {
            auto *text = namedChild<QLabel>(box, "textLabel");
            shown = text->text().remove(QLatin1Char('\n'));
            format = text->textFormat();
            QCOMPARE(box.windowTitle(), appTitle());
            QVERIFY(namedChild<C_TextButton>(box, "cancelButton")->isHidden());
            QTest::mouseClick(namedChild<C_TextButton>(box, "okButton"), Qt::LeftButton);
        });
        open.add(address);
        QCOMPARE(answerer.answered(), 1);
        QCOMPARE(shown, "'" + address + "'is not a valid server address[" + reason + "]");
        QCOMPARE(format, Qt::PlainText); // typed text is never read as markup
        // The refused text stays in the field to be corrected, and nothing is stored.
        QCOMPARE(open.field()->text(), address);
        QVERIFY(storedServers().isEmpty());
        QVERIFY(open.table()->isEmptyTextShown());
    }

    void clickingARowMakesItTheDefault()
    {
        configMsg::instance()->writeServerList(QStringLiteral("https://a"), {"https://a", "https://b", "https://c"});
        OpenDialog open(SettingDialog::ServerTab);
        QCOMPARE(open.markedRows(), QList<int>{0});
        // Clicking row 2 moves both the mark and the delete button to that row and stores its
        // address as the default. The order of the list stays the same.
        open.clickRow(2);
        QCOMPARE(open.markedRows(), QList<int>{2});
        QCOMPARE(open.rowsWithButton(), QList<int>{2});
        QCOMPARE(storedDefault(), QStringLiteral("https://c"));
        QCOMPARE(storedServers(), (QStringList{"https://a", "https://b", "https://c"}));
    }

    void hoverShowsADeleteButtonOnOtherRows()
    {
        configMsg::instance()->writeServerList(QStringLiteral("https://a"), {"https://a", "https://b", "https://c"});
        OpenDialog open(SettingDialog::ServerTab);
        // The default row is the anchor and keeps its button. Hovering gives the hovered row a
        // button and takes it away again when the hover moves on.
        open.hover(1);
        QCOMPARE(open.rowsWithButton(), (QList<int>{0, 1}));
        open.hover(2);
        QCOMPARE(open.rowsWithButton(), (QList<int>{0, 2}));
        open.hover(0); // the anchor row keeps its button when left
        open.hover(1);
        QCOMPARE(open.rowsWithButton(), (QList<int>{0, 1}));
        // Leaving the table removes every button except the anchor's.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(open.table(), &leave);
        QCOMPARE(open.rowsWithButton(), QList<int>{0});
    }

    // Deleting the hovered row moves the next one under the mouse, which gets a
    // button as soon as the mouse moves, so several rows can go one after another.
    void theRowMovedUnderTheMouseShowsItsButton()
    {
        configMsg::instance()->writeServerList(QStringLiteral("https://a"), {"https://a", "https://b", "https://c"});
        OpenDialog open(SettingDialog::ServerTab);
        QWidget *viewport = open.table()->viewport();
        const QPoint second = open.table()->visualRect(open.table()->model()->index(1, 0)).center();
        // Real mouse moves over the viewport, not the slot, so the table's own enter handling is
        // exercised.
        QTest::mouseMove(viewport, second);
        QCOMPARE(open.rowsWithButton(), (QList<int>{0, 1}));

        QTest::mouseClick(open.deleteButton(1), Qt::LeftButton);
        QCOMPARE(open.addresses(), (QStringList{"https://a", "https://c"}));
        QTest::mouseMove(viewport, second + QPoint(2, 0));
        QCOMPARE(open.rowsWithButton(), (QList<int>{0, 1}));
    }

    void deletingRowsKeepsOneDefault()
    {
        configMsg::instance()->writeServerList(QStringLiteral("https://b"), {"https://a", "https://b", "https://c"});
        OpenDialog open(SettingDialog::ServerTab);
        QCOMPARE(open.markedRows(), QList<int>{1});

        open.hover(2);
        QTest::mouseClick(open.deleteButton(2), Qt::LeftButton); // not the default
        QCOMPARE(open.addresses(), (QStringList{"https://a", "https://b"}));
        QCOMPARE(open.markedRows(), QList<int>{1});
        QCOMPARE(storedDefault(), QStringLiteral("https://b"));

        QTest::mouseClick(open.deleteButton(1), Qt::LeftButton); // the default
        QCOMPARE(open.addresses(), QStringList{"https://a"});
        QCOMPARE(open.markedRows(), QList<int>{0});
        QCOMPARE(open.rowsWithButton(), QList<int>{0});
        QCOMPARE(storedDefault(), QStringLiteral("https://a"));

        // Deleting the last row empties the list and leaves no default.
        QTest::mouseClick(open.deleteButton(0), Qt::LeftButton); // the last
        QVERIFY(open.addresses().isEmpty());
        QVERIFY(open.table()->isEmptyTextShown());
        QVERIFY(storedServers().isEmpty());
        QCOMPARE(storedDefault(), QString());
    }

    void aStaleDefaultShowsNoMarkUntilTheNextRebuild()
    {
        configMsg::instance()->writeServerList(QStringLiteral("https://gone"), {"https://a", "https://b"});
        OpenDialog open(SettingDialog::ServerTab);
        // The stored default names an address that is not in the list. The store answers with the
        // first address, but the table built on opening marks no row and gives no row a button,
        // not even on hover.
        QVERIFY(open.markedRows().isEmpty());
        QVERIFY(open.rowsWithButton().isEmpty());
        QCOMPARE(storedDefault(), QStringLiteral("https://a")); // the store picked the first
        open.hover(0); // row 0 is the anchor
        QVERIFY(open.rowsWithButton().isEmpty());

        open.add(QStringLiteral("https://c"));
        QCOMPARE(open.markedRows(), QList<int>{0});
    }

    void markupInAnAddressIsShownAsTyped()
    {
        const QString address = QStringLiteral("https://<img src=x>.example.com");
        OpenDialog open(SettingDialog::ServerTab);
        open.add(address);
        QCOMPARE(open.table()->item(0, 0)->text(), address);
        QTextDocument tip;
        // The tooltip is parsed as HTML, so the check sees what it displays: the markup as typed,
        // not rendered.
        tip.setHtml(open.table()->item(0, 0)->toolTip());
        QCOMPARE(tip.toPlainText(), "Address: " + address);
    }
};

TOVRIN_TEST_MAIN(TestSettingDialog)
#include "tst_settingdialog.moc"
