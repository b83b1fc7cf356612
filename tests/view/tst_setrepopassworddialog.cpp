// The library-password dialog against the fake server: what it sends, how the
// server's answers show, and how the dialogs of one library settle together.

#include "common/apitestsupport.h"
#include "common/named-child.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "mgr/configmsg.h"
#include "mgr/defaults.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/cbutton.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/kitresources.h"
#include "view/set-repo-password-dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTranslator>

#include <memory>

namespace {

// The token the fake server is given in initTestCase; the saved account uses the same token.
const QString token = QStringLiteral("8c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f60718293");
// Both fake libraries are created with this password; the "wrong" row types something else.
const QString password = QStringLiteral("open-sesame");

QString errorText(const SetRepoPasswordDialog &dialog)
{
    return namedChild<QLabel>(dialog, "errorLabel")->text();
}

QString cancelText(const SetRepoPasswordDialog &dialog)
{
    return namedChild<C_TextButton>(dialog, "cancelButton")->text();
}

void enter(SetRepoPasswordDialog &dialog, const QString &text)
{
    // setText replaces typing, and the click on OK then submits whatever the field holds.
    namedChild<QLineEdit>(dialog, "passwordEdit")->setText(text);
    QTest::mouseClick(namedChild(dialog, "okButton"), Qt::LeftButton);
}

ServerRepo repo(const QString &id, const QString &name)
{
    ServerRepo record;
    record.id = id;
    record.name = name;
    // Every dialog here is for an encrypted library, like the fake server's two libraries.
    record.encrypted = true;
    return record;
}

} // namespace

class TestSetRepoPasswordDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> server;

    // Requests the server records on this path are what the tests count.
    QString libraryPath(const QString &id) const { return QStringLiteral("/api2/repos/%1/").arg(id); }

    // Shown dialogs, made on the heap so that a test can end them in any order.
    std::unique_ptr<SetRepoPasswordDialog> shown(const QString &id)
    {
        // Made on the heap and shown modelessly, so that several dialogs can be open at once.
        auto dialog = std::make_unique<SetRepoPasswordDialog>(repo(id, id));
        dialog->show();
        return dialog;
    }

private slots:
    // Shared setup: the server's secrets and one token, then lib-a and lib-b, both encrypted with
    // the same password. The server is started and an account pointing at its URL is saved.
    void initTestCase()
    {
        OrlendConfig::instance();
        apitest::useServerSecrets();
        server = std::make_unique<FakeServer>(apitest::serverOptions());
        server->addToken(token);
        for (const QString &id : {QStringLiteral("lib-a"), QStringLiteral("lib-b")}) {
            FakeLibrary library(id, id);
            library.encrypted = true;
            library.password = password;
            server->model().addLibrary(library);
        }
        QVERIFY(server->start() != 0);
        // The config folders and database must exist before the account can be saved.
        QVERIFY(configMsg::instance()->initDirsAndDb());
        Account account(server->url(), token, 7, "alice", "Alice", "rw", 0);
        QVERIFY(configMsg::instance()->saveAccount(account));
    }

    void init()
    {
        // Resets the server between tests. Faults and held requests must not carry over, and the
        // request log starts empty for the counts.
        server->clearFaults();
        server->releaseHeld();
        server->clearRequests();
        // Locks both libraries again, so a password accepted in an earlier test has to be sent
        // again.
        server->lockLibrary(QStringLiteral("lib-a"));
        server->lockLibrary(QStringLiteral("lib-b"));
    }

    void layoutAndTexts()
    {
        // The name mixes an ampersand with a tag, so the test can check that both are escaped in
        // the prompt.
        SetRepoPasswordDialog dialog(repo("lib-a", "R&<b>"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Please Provide the Repository Password"));
        QCOMPARE(dialog.size(), QSize(452, 210));
        QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        // secondsLeft stays 0 until initOnce, which sets it to 20.
        QCOMPARE(dialog.secondsLeft(), 0); // the countdown starts with the first showing
        dialog.initOnce();
        QCOMPARE(dialog.secondsLeft(), 20);

        // The library's name is the server's: only the bold around it is markup.
        auto *prompt = namedChild<QLabel>(dialog, "promptLabel");
        // Only the surrounding <b> is markup: from the name, & becomes &amp; and <b> becomes
        // &lt;b&gt;, so the name shows as it is stored.
        QCOMPARE(prompt->text(), QStringLiteral("Password for repository <b>R&amp;&lt;b&gt;</b>"));
        QCOMPARE(prompt->geometry(), QRect(98, 19, 284, 28));
        auto *field = namedChild<QLineEdit>(dialog, "passwordEdit");
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(field->geometry(), QRect(98, 52, 284, 32));
        QCOMPARE(namedChild(dialog, "errorLabel")->geometry(), QRect(32, 84, 350, 24));
        auto *ok = namedChild<C_TextButton>(dialog, "okButton");
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(ok->geometry(), QRect(156, 108, 104, 32));
        QCOMPARE(ok->type(), 5);
        QCOMPARE(cancelText(dialog), QStringLiteral("Cancel"));
        QCOMPARE(namedChild<C_TextButton>(dialog, "cancelButton")->type(), 6);
    }

    // A name too long for the prompt's line is shortened, so that the words
    // around it stay whole in every language.
    void longNameIsShortenedToFit_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("English") << false;
        QTest::newRow("Chinese") << true;
    }
    void longNameIsShortenedToFit()
    {
        QFETCH(bool, chinese);
        // The translation is loaded from the resources, so they must be registered first.
        initKitResources();
        QTranslator zh;
        if (chinese) {
            QVERIFY(zh.load(QStringLiteral(":/vekdrive_zh.qm")));
            QCoreApplication::installTranslator(&zh);
        }
        const QString name = QStringLiteral("Quarterly finance reports of the northern region <2024>");
        SetRepoPasswordDialog dialog(repo("lib-a", name));
        dialog.initOnce();
        // The translated template is read while the translator is installed. The translator is
        // then removed, so the next row and other tests run in English.
        const QString words = QCoreApplication::translate("SetRepoPasswordDialog", "Password for repository %1");
        QCoreApplication::removeTranslator(&zh);

        auto *prompt = namedChild<QLabel>(dialog, "promptLabel");
        QTextDocument shown;
        // The prompt is rich text, so it is parsed back to plain text. Only then can it be
        // compared with the template's fixed words around %1.
        shown.setHtml(prompt->text());
        const QString plain = shown.toPlainText();
        // U+2026 is the ellipsis that shortening leaves behind, and "Quart" shows that the start
        // of the name is kept.
        QVERIFY2(plain.contains(QChar(0x2026)), qPrintable(plain));
        QVERIFY2(plain.startsWith(words.section(QStringLiteral("%1"), 0, 0)), qPrintable(plain));
        QVERIFY2(plain.endsWith(words.section(QStringLiteral("%1"), 1)), qPrintable(plain));
        QVERIFY2(plain.contains(QStringLiteral("Quart")), qPrintable(plain));
        // The shortened prompt must fit: its preferred width may not exceed the label's actual
        // width.
        QVERIFY(prompt->sizeHint().width() <= prompt->width());
    }

    void answers_data()
    {
        QTest::addColumn<QString>("typed");
        // Only the blank row is never sent: spaces alone trim to nothing, so the dialog asks for a
        // password without calling the server. The other two rows reach the server and show its
        // answer.
        QTest::addColumn<int>("fault"); // status the server answers instead; 0: none
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("sent");
        QTest::newRow("blank") << "   " << 0 << "Please enter the password" << false;
        QTest::newRow("wrong") << "guess" << 0 << "Incorrect password" << true;
        QTest::newRow("server fails") << password << 500 << "Unknown error" << true;
    }
    void answers()
    {
        QFETCH(QString, typed);
        QFETCH(int, fault);
        QFETCH(QString, error);
        QFETCH(bool, sent);
        if (fault)
            server->addFault(FaultRule::answer(libraryPath("lib-a"), fault));
        auto dialog = shown("lib-a");
        enter(*dialog, typed);
        TRY_COMPARE(errorText(*dialog), error);
        // At most one request per submit: the dialog does not retry after an error.
        QCOMPARE(server->requestsTo(libraryPath("lib-a")).size(), sent ? 1 : 0);
        // After any error the dialog stays open, with the field enabled for another try.
        QVERIFY(dialog->isVisible());
        QVERIFY(namedChild(*dialog, "passwordEdit")->isEnabled());
        QCOMPARE(namedChild<C_TextButton>(*dialog, "okButton")->state(), 0);

        // Any edit to the field clears the error.
        namedChild<QLineEdit>(*dialog, "passwordEdit")->insert(QStringLiteral("x"));
        QCOMPARE(errorText(*dialog), QString());
    }

    void acceptedPasswordIsSentTrimmedAndClearedAfter()
    {
        // Collects the log lines written during this test, so the last check can search them for
        // the password.
        apitest::LogCapture log;
        SetRepoPasswordDialog dialog(repo("lib-a", "A"));
        bool disabledWhileSending = false;
        // The click happens inside exec's loop. Right after it, before any reply can arrive, the
        // field must be disabled and Cancel must be in state 3.
        QTimer::singleShot(0, &dialog, [&] {
            enter(dialog, QStringLiteral("  ") + password + QStringLiteral(" "));
            disabledWhileSending = !namedChild(dialog, "passwordEdit")->isEnabled()
                                   && namedChild<C_TextButton>(dialog, "cancelButton")->state() == 3;
        });
        QCOMPARE(dialog.exec(), 1);
        QVERIFY(disabledWhileSending);
        QVERIFY(server->signatureErrors().isEmpty()); // wrapped, and the server unwrapped the trimmed text
        QCOMPARE(server->requestsTo(libraryPath("lib-a")).last().status, 200);
        // Once the dialog ends, password() is empty, and no log line contains the password.
        QCOMPARE(dialog.password(), QString());
        QVERIFY(log.linesWith(password).isEmpty());
    }

    // The lib-a dialogs are nested: inner's exec runs inside outer's. lib-b has its own dialog.
    // One correct password typed into outer must end both lib-a dialogs with 1 after a single
    // request, and must leave lib-b's dialog open.
    void oneAnswerSettlesTheLibrarysNestedDialogs()
    {
        SetRepoPasswordDialog outer(repo("lib-a", "A"));
        int innerResult = -1;
        std::unique_ptr<SetRepoPasswordDialog> otherLibrary;
        QTimer::singleShot(0, &outer, [&] {
            otherLibrary = shown("lib-b");
            SetRepoPasswordDialog inner(repo("lib-a", "A"));
            // This timer fires inside inner.exec(), so the password reaches outer while both lib-a
            // dialogs are running.
            QTimer::singleShot(0, &inner, [&] { enter(outer, password); });
            innerResult = inner.exec();
        });
        QCOMPARE(outer.exec(), 1);
        QCOMPARE(innerResult, 1);
        QVERIFY(otherLibrary->isVisible());
        QCOMPARE(server->requestsTo(libraryPath("lib-a")).size(), 1);
        // inner was destroyed when the lambda returned, and destroying lib-b's dialog removes it
        // too. That leaves outer as the only entry under lib-a in repoPasswordDialogs.
        otherLibrary.reset();
        // Each dialog leaves its library's list when it ends.
        QCOMPARE(repoPasswordDialogs.value("lib-a"), QList<SetRepoPasswordDialog *>{&outer});
        QVERIFY(repoPasswordDialogs.value("lib-b").isEmpty());
    }

    void cancelEndsTheLibrarysDialogsOnly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("groupEnds");
        QTest::newRow("Cancel") << "cancelButton" << true;
        QTest::newRow("close button") << "closeButton" << false;
    }
    void cancelEndsTheLibrarysDialogsOnly()
    {
        QFETCH(QString, how);
        QFETCH(bool, groupEnds);
        auto first = shown("lib-a");
        auto second = shown("lib-a");
        auto other = shown("lib-b");
        QTest::mouseClick(second->findChild<QWidget *>(how), Qt::LeftButton);
        QVERIFY(second->isHidden());
        QCOMPARE(second->result(), 0);
        QCOMPARE(first->isHidden(), groupEnds);
        QVERIFY(other->isVisible());
    }

    void countdownOfTheOlderDialogEndsTheGroup()
    {
        auto older = shown("lib-a");
        auto newer = shown("lib-a");
        newer->countdownTick();
        QCOMPARE(cancelText(*older), QStringLiteral("Cancel"));
        older->countdownTick();
        QCOMPARE(cancelText(*older), QStringLiteral("Cancel[19s]"));
        // 18 more ticks: 20 - 1 - 18 = 1 second left. The next tick reaches 0 and ends both lib-a
        // dialogs with result 0.
        for (int i = 0; i < 18; ++i)
            older->countdownTick();
        QCOMPARE(cancelText(*older), QStringLiteral("Cancel[1s]"));
        QVERIFY(newer->isVisible());
        older->countdownTick();
        QCOMPARE(cancelText(*older), QStringLiteral("Cancel[0s]"));
        QVERIFY(older->isHidden());
        QVERIFY(newer->isHidden());
        QCOMPARE(newer->result(), 0);
    }

    void countdownEndsWhileTheServerThinks()
    {
        // The server holds the request, so the countdown runs out while the reply is still
        // pending.
        server->addFault(FaultRule::hold(libraryPath("lib-a")));
        QPointer<SetRepoPasswordDialog> watched;
        {
            auto dialog = shown("lib-a");
            // The QPointer shows that the dialog was destroyed when its unique_ptr left the scope.
            watched = dialog.get();
            enter(*dialog, password);
            TRY_COMPARE(server->requestsTo(libraryPath("lib-a")).size(), 1);
            for (int i = 0; i < 20; ++i)
                dialog->countdownTick();
            QVERIFY(dialog->isHidden());
            QCOMPARE(dialog->result(), 0);
        }
        QVERIFY(!watched);
        // The reply arrives for nobody.
        server->releaseHeld();
        // A non-zero status shows that the held request got its reply after the dialog was gone.
        // roundTrip then checks the server again after that reply.
        TRY_VERIFY(server->requestsTo(libraryPath("lib-a")).first().status != 0);
        QVERIFY(apitest::roundTrip(*server));
    }
};

TOVRIN_TEST_MAIN(TestSetRepoPasswordDialog)
#include "tst_setrepopassworddialog.moc"
