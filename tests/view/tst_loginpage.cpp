// The login page itself: layout, texts, the code row's states, the server
// list, the account shown at opening, the input checks and the Send countdown.
// The requests it sends are tested against the fake server in tst_loginflow.

#include "common/named-child.h"
#include "common/testmain.h"
#include "mgr/configmsg.h"
#include "mgr/defaults.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/cbutton.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/baseuiwidget/vekwebimage.h"
#include "view/loginpage.h"
#include "view/settingdialog.h"

#include <QComboBox>
#include <QDir>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

#include <memory>

namespace {

QString message(const LoginPage &page)
{
    // Used as ::message in inputChecks, where a local variable of the same name hides this
    // function.
    return namedChild<QLabel>(page, "messageLabel")->text();
}

std::unique_ptr<LoginPage> builtPage()
{
    // The page is returned owned by a unique_ptr, so it is deleted at the end of each test.
    auto page = std::make_unique<LoginPage>();
    // initOnce fills the server list, account, computer name and code row, so the tests need it
    // before reading any of them.
    page->initOnce();
    return page;
}

QString localInfoPath()
{
    // init deletes this file before each test, so servers written by one test do not carry over to
    // the next.
    return configMsg::instance()->configDir() + QStringLiteral("/localinfo.ini");
}

void writeServers(const QString &list, const QString &def)
{
    // The QSettings object writes its values out when it is destroyed at the end of this function,
    // which is before the page is built and reads them.
    QSettings settings(localInfoPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("server_list"), list);
    settings.setValue(QStringLiteral("def_server"), def);
}

Account savedAccount(const QString &url, const QString &login)
{
    // The token is "token-" followed by the login, for example token-ann for ann, and the login
    // also fills the next two fields.
    return Account(QUrl(url), QStringLiteral("token-") + login, 7, login, login, QStringLiteral("rw"), 0);
}

// The names of the code row's widgets that are not hidden.
QStringList shownRow(const LoginPage &page)
{
    QStringList shown;
    // isHidden is used rather than isVisible because the page is never shown, so isVisible would
    // be false for every widget. The names are listed in a fixed order, which the expected lists
    // in codeRowStates_data follow.
    for (const char *name : {"codeCaption", "sendToLabel", "phoneCodeEdit", "sendButton", "captchaEdit",
                             "captchaImage", "refreshButton"}) {
        if (!namedChild(page, name)->isHidden())
            shown << QLatin1String(name);
    }
    return shown;
}

} // namespace

class TestLoginPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        OrlendConfig::instance();
        // Must succeed before any test runs, since later tests save accounts and write
        // localinfo.ini under configDir.
        QVERIFY(configMsg::instance()->initDirsAndDb());
    }

    void init()
    {
        // Runs before every test function and every data row, so each case starts with no saved
        // accounts, no server file and no computer name in the settings.
        configMsg::instance()->clearAccounts();
        QFile::remove(localInfoPath());
        QSettings().remove(QStringLiteral("Settings/computerName"));
    }

    void layoutAndTexts()
    {
        LoginPage page;
        QCOMPARE(page.windowTitle(), QStringLiteral("Add"));
        // Title and size are checked before initOnce, then the children are checked after it.
        QCOMPARE(page.size(), QSize(418, 308));
        page.initOnce();

        // Caption rows are 41 px apart, starting at y 32. The code caption shares row 196 with the
        // message label, but the code row is hidden here.
        const int rows[] = {32, 73, 114, 155, 196};
        const char *captions[] = {"serverCaption", "accountCaption", "passwordCaption", "computerCaption",
                                  "codeCaption"};
        const char *texts[] = {"Server:", "Account:", "Passwd:", "Computer:", "Code:"};
        for (int i = 0; i < 5; ++i) {
            QLabel *caption = namedChild<QLabel>(page, captions[i]);
            QCOMPARE(caption->text(), QLatin1String(texts[i]));
            QCOMPARE(caption->geometry(), QRect(14, rows[i], 88, 24));
        }
        QCOMPARE(namedChild(page, "serverBox")->geometry(), QRect(80, 32, 280, 24));
        QCOMPARE(namedChild(page, "accountEdit")->geometry(), QRect(80, 73, 280, 24));
        QCOMPARE(namedChild(page, "passwordEdit")->geometry(), QRect(80, 114, 280, 24));
        QCOMPARE(namedChild<QLineEdit>(page, "passwordEdit")->echoMode(), QLineEdit::Password);
        QLineEdit *computer = namedChild<QLineEdit>(page, "computerEdit");
        QCOMPARE(computer->geometry(), QRect(80, 155, 280, 24));
        QVERIFY(computer->isReadOnly());
        // init removed the computer name setting, so the field falls back to the host name.
        QCOMPARE(computer->text(), QHostInfo::localHostName());

        QCOMPARE(namedChild(page, "messageLabel")->geometry(), QRect(22, 196, 380, 26));
        auto *serverList = namedChild<C_TextButton>(page, "serverListButton");
        QCOMPARE(serverList->text(), QStringLiteral("Server List"));
        QCOMPARE(serverList->pos(), QPoint(22, 221));
        // The server-list button is its text width plus 20, but at least 80 px wide. For example,
        // 50 px of text gives 80, and 90 px of text gives 110.
        QCOMPARE(serverList->width(), qMax(80, textPixelWidth(serverList->findChild<QLabel *>(), "Server List") + 20));
        auto *login = namedChild<C_TextButton>(page, "loginButton");
        QCOMPARE(login->geometry(), QRect(180, 221, 72, 24));
        QCOMPARE(login->type(), 5);
        auto *cancel = namedChild<C_TextButton>(page, "cancelButton");
        QCOMPARE(cancel->geometry(), QRect(288, 221, 72, 24));
        QCOMPARE(cancel->type(), 6);
        QCOMPARE(namedChild<C_TextButton>(page, "sendButton")->text(), QStringLiteral("Send"));
        // When no code has been asked for, the whole code row is hidden and no message shows.
        QCOMPARE(shownRow(page), QStringList());
        QCOMPARE(message(page), QString());
    }

    void codeRowStates_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("shown");
        // Mode 1 shows the image widgets and mode 2 the phone widgets. Any other mode, such as 5,
        // shows none of the row, not even its caption.
        QTest::newRow("captcha") << 1
                                 << QStringList{"codeCaption", "captchaEdit", "captchaImage", "refreshButton"};
        QTest::newRow("phone code") << 2 << QStringList{"codeCaption", "sendToLabel", "phoneCodeEdit", "sendButton"};
        QTest::newRow("other mode") << 5 << QStringList();
    }
    void codeRowStates()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, shown);
        auto page = builtPage();
        // Both code fields are filled first, to check which of them get cleared when the row is
        // shown and when it is hidden.
        namedChild<QLineEdit>(*page, "phoneCodeEdit")->setText(QStringLiteral("1234"));
        namedChild<QLineEdit>(*page, "captchaEdit")->setText(QStringLiteral("abcd"));

        const QString value = mode == 1 ? QStringLiteral("http://127.0.0.1:9/captcha.png")
                                        : QStringLiteral("<b>139****9999</b>");
        page->showCodeRow(true, value, QStringLiteral("key-1"), mode);
        // Showing the row grows the page by 25 px, from 308 to 333. The message label moves from
        // 196 to 221, and the buttons move from 221 to 246.
        QCOMPARE(page->size(), QSize(418, 333));
        QCOMPARE(namedChild(*page, "messageLabel")->pos(), QPoint(22, 221));
        QCOMPARE(namedChild(*page, "loginButton")->pos(), QPoint(180, 246));
        QCOMPARE(namedChild(*page, "serverListButton")->pos(), QPoint(22, 246));
        QCOMPARE(shownRow(*page), shown);
        // The mode and key are kept even for mode 5, where no widget of the row is shown.
        QCOMPARE(page->codeRowMode(), mode);
        QCOMPARE(page->captchaKey(), QStringLiteral("key-1"));
        if (mode == 1) {
            QCOMPARE(namedChild<QLineEdit>(*page, "captchaEdit")->text(), QString());
            QCOMPARE(page->focusWidget(), namedChild(*page, "captchaEdit"));
            QCOMPARE(namedChild(*page, "captchaImage")->size(), QSize(56, 24));
        }
        if (mode == 2) {
            // The telephone text comes from the server: shown as it is.
            auto *sendTo = namedChild<QLabel>(*page, "sendToLabel");
            QCOMPARE(sendTo->text(), QStringLiteral("Send to <b>139****9999</b>"));
            // With PlainText the <b> tags appear as literal characters instead of making the
            // number bold.
            QCOMPARE(sendTo->textFormat(), Qt::PlainText);
            QCOMPARE(page->focusWidget(), namedChild(*page, "phoneCodeEdit"));
        }

        // Hiding the row restores the 308 px height and the 221 button row, and it empties the
        // phone code field.
        page->showCodeRow(false, QString(), QString(), 0);
        QCOMPARE(page->size(), QSize(418, 308));
        QCOMPARE(namedChild(*page, "loginButton")->pos(), QPoint(180, 221));
        QCOMPARE(shownRow(*page), QStringList());
        QCOMPARE(namedChild<QLineEdit>(*page, "phoneCodeEdit")->text(), QString());
    }

    void serverList_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("defServer");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("current");
        // With nothing saved, the list holds only the two scheme prefixes. Saved servers come
        // first, in their saved order, followed by the prefixes.
        QTest::newRow("none saved") << QString() << QString() << QStringList{"https://", "http://"}
                                    << "https://";
        QTest::newRow("default among them")
            << "https://a.example,https://b.example" << "https://b.example"
            << QStringList{"https://a.example", "https://b.example", "https://", "http://"} << "https://b.example";
        // When the default is not among the saved servers, the first saved server is selected.
        QTest::newRow("default not among them")
            << "https://a.example,https://b.example" << "https://c.example"
            << QStringList{"https://a.example", "https://b.example", "https://", "http://"} << "https://a.example";
    }
    void serverList()
    {
        QFETCH(QString, saved);
        QFETCH(QString, defServer);
        QFETCH(QStringList, choices);
        QFETCH(QString, current);
        writeServers(saved, defServer);
        auto page = builtPage();
        auto *box = namedChild<QComboBox>(*page, "serverBox");
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items, choices);
        // loginServerChoices must hold exactly the list the box shows after initOnce.
        QCOMPARE(loginServerChoices, choices);
        QCOMPARE(box->currentText(), current);
        QVERIFY(box->isEditable());
        // The box is editable and has no completer, so typed text is not completed from the list
        // items.
        QCOMPARE(box->completer(), nullptr);
        QCOMPARE(page->focusWidget(), box);
    }

    void serverListButtonEditsTheAddressesInTheSettings()
    {
        writeServers(QStringLiteral("https://a.example"), QStringLiteral("https://a.example"));
        auto page = builtPage();
        auto *box = namedChild<QComboBox>(*page, "serverBox");
        box->setEditText(QStringLiteral("https://typed.example"));
        bool serverPageShown = false;
        // The settings dialog is modal, so the click below blocks. This zero-delay call runs
        // inside the dialog's event loop and drives it. The result is kept in serverPageShown
        // because a failing QVERIFY here only returns from the lambda.
        QTimer::singleShot(0, this, [&] {
            auto *settings = qobject_cast<SettingDialog *>(QApplication::activeModalWidget());
            QVERIFY(settings);
            serverPageShown = namedChild(*settings, "serverTable")->isVisible();
            namedChild<QLineEdit>(*settings, "addressEdit")->setText(QStringLiteral("https://new.example"));
            QTest::mouseClick(namedChild(*settings, "addButton"), Qt::LeftButton);
            QTest::mouseClick(namedChild(*settings, "closeDialogButton"), Qt::LeftButton);
        });
        QTest::mouseClick(namedChild(*page, "serverListButton"), Qt::LeftButton);
        QVERIFY(serverPageShown);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        // After the dialog closes, the box is reloaded: the added address follows the saved one
        // and comes before the two prefixes.
        QCOMPARE(items, (QStringList{"https://a.example", "https://new.example", "https://", "http://"}));
        QCOMPARE(box->currentText(), QStringLiteral("https://a.example")); // the typed text is dropped
    }

    void accountShownAtOpening_data()
    {
        QTest::addColumn<QStringList>("saved"); // url|login, the last saved is the newest
        QTest::addColumn<bool>("loggedOutByServer");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("login");
        QTest::newRow("nobody saved") << QStringList() << false << "https://" << QString();
        // With two accounts saved, the newest one, bob on b.example, is shown.
        QTest::newRow("most recent saved") << QStringList{"https://a.example|ann", "https://b.example|bob"} << false
                                           << "https://b.example" << "bob";
        // An account logged out by the server is still offered at opening, with its server and
        // login.
        QTest::newRow("logged out by the server") << QStringList{"https://a.example|ann"} << true
                                                  << "https://a.example" << "ann";
    }
    void accountShownAtOpening()
    {
        QFETCH(QStringList, saved);
        QFETCH(bool, loggedOutByServer);
        QFETCH(QString, server);
        QFETCH(QString, login);
        for (const QString &entry : saved) {
            Account account = savedAccount(entry.section('|', 0, 0), entry.section('|', 1));
            QVERIFY(configMsg::instance()->saveAccount(account));
            QTest::qWait(2); // distinct visit times
        }
        if (loggedOutByServer)
            configMsg::instance()->logoutCurrentAccount();

        auto page = builtPage();
        QCOMPARE(namedChild<QComboBox>(*page, "serverBox")->currentText(), server);
        QCOMPARE(namedChild<QLineEdit>(*page, "accountEdit")->text(), login);
        // Focus goes to the password when an account was filled in, and to the server box
        // otherwise.
        QCOMPARE(page->focusWidget(), namedChild(*page, saved.isEmpty() ? "serverBox" : "passwordEdit"));
    }

    void inputChecks_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        const QString scheme = QStringLiteral("Invalid server URL[Start with http:// or https://]");
        QTest::newRow("no server") << "" << "ann" << "pw" << "Server URL is required";
        QTest::newRow("capital scheme") << "HTTPS://a.example" << "ann" << "pw" << scheme;
        QTest::newRow("leading blank") << " https://a.example" << "ann" << "pw" << scheme;
        QTest::newRow("other scheme") << "ftp://a.example" << "ann" << "pw" << scheme;
        // This address has a valid scheme but a space in the host, so it fails the later URL check
        // with a shorter message.
        QTest::newRow("not a URL") << "https://a b.example" << "ann" << "pw" << "Invalid server URL";
        // The account is trimmed, so an account made only of blanks counts as empty.
        QTest::newRow("blank account") << "https://a.example" << "   " << "pw" << "Account is required";
        QTest::newRow("no password") << "https://a.example" << "ann" << "" << "Password is required";
    }
    void inputChecks()
    {
        QFETCH(QString, server);
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, message);
        auto page = builtPage();
        namedChild<QComboBox>(*page, "serverBox")->setEditText(server);
        namedChild<QLineEdit>(*page, "accountEdit")->setText(account);
        namedChild<QLineEdit>(*page, "passwordEdit")->setText(password);
        QTest::mouseClick(namedChild(*page, "loginButton"), Qt::LeftButton);

        QCOMPARE(::message(*page), message);
        QCOMPARE(namedChild(*page, "messageLabel")->styleSheet(), QStringLiteral("QLabel{color:red;}"));
        // Nothing was sent: the inputs stay usable and no login is pending.
        QVERIFY(namedChild<C_TextButton>(*page, "loginButton")->state() != 3);
        QVERIFY(!configMsg::instance()->pendingAccount().hasServerUrl());
        // The trimmed account is written back into the field, so "   " becomes empty and "ann"
        // stays as it is.
        QCOMPARE(namedChild<QLineEdit>(*page, "accountEdit")->text(), account.trimmed());
    }

    void codeCountdown()
    {
        auto page = builtPage();
        page->showCodeRow(true, QStringLiteral("138****0000"), QString(), 2);
        auto *send = namedChild<C_TextButton>(*page, "sendButton");
        // The button is disabled before the countdown starts, and the test checks that it ends in
        // state 0.
        send->setEnabled(false);

        // Ticks are driven by direct calls, so the test does not wait in real time.
        page->startCodeCountdown();
        QVERIFY(page->isCodeCountdownRunning());
        // The countdown starts at 60 and each tick takes off one second.
        QCOMPARE(send->text(), QStringLiteral("60s"));
        page->codeCountdownTick();
        QCOMPARE(send->text(), QStringLiteral("59s"));
        page->startCodeCountdown(); // a countdown under way goes on
        QCOMPARE(send->text(), QStringLiteral("59s"));
        // 58 more ticks take 59s down to 1s. The next tick ends the countdown, restores the Send
        // text and sets state 0.
        for (int i = 0; i < 58; ++i)
            page->codeCountdownTick();
        QCOMPARE(send->text(), QStringLiteral("1s"));
        QCOMPARE(send->state(), 3);
        page->codeCountdownTick();
        QCOMPARE(send->text(), QStringLiteral("Send"));
        QCOMPARE(send->state(), 0);
        QVERIFY(!page->isCodeCountdownRunning());
    }

    void computerNameComesFromSettings()
    {
        // computerName reads Settings/computerName from the default QSettings and falls back to
        // the host name when that key is absent.
        QCOMPARE(LoginPage::computerName(), QHostInfo::localHostName());
        QSettings().setValue(QStringLiteral("Settings/computerName"), QStringLiteral("desk-7"));
        QCOMPARE(LoginPage::computerName(), QStringLiteral("desk-7"));
        auto page = builtPage();
        QCOMPARE(namedChild<QLineEdit>(*page, "computerEdit")->text(), QStringLiteral("desk-7"));
    }

    void closingClearsThePassword()
    {
        auto page = builtPage();
        namedChild<QLineEdit>(*page, "passwordEdit")->setText(QStringLiteral("secret"));
        // The zero-delay call fires inside the dialog loop started by exec and clicks Cancel. exec
        // then returns 0, which is QDialog::Rejected.
        QTimer::singleShot(0, page.get(), [&page] { QTest::mouseClick(namedChild(*page, "cancelButton"), Qt::LeftButton); });
        QCOMPARE(page->exec(), 0);
        // Closing the dialog empties the password field.
        QCOMPARE(namedChild<QLineEdit>(*page, "passwordEdit")->text(), QString());
    }
};

TOVRIN_TEST_MAIN(TestLoginPage)
#include "tst_loginpage.moc"
