/*
 * Tests the about dialog: its fixed size and title, and the version line. It checks that the link
 * label points at the saved account's server and opens that URL when activated while the dialog
 * stays up. It also checks that the link is empty once accounts are cleared, and that both the
 * button and the close button end exec with 0.
 */
#include "common/dialog-run.h"
#include "common/desktop-urls.h"
#include "common/testmain.h"
#include "mgr/configmsg.h"
#include "mgr/vekconfig.h"
#include "view/about-dialog.h"

#include <QLabel>

class TestAboutDialog : public QObject
{
    Q_OBJECT

    static QLabel *label(const AboutDialog &dialog, const char *name)
    {
        return dialog.findChild<QLabel *>(QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        OrlendConfig::instance();
        // Account storage must be ready before the first test saves an account.
        QVERIFY(configMsg::instance()->initDirsAndDb());
    }

    void showsTitleVersionAndServerLink()
    {
        Account account(QUrl("https://drive.example.com:8443"), "token", 7, "ann", "Ann", "rw", 0);
        QVERIFY(configMsg::instance()->saveAccount(account));
        AboutDialog dialog;
        QCOMPARE(dialog.size(), QSize(468, 319));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("About"));
        dialog.show();
        QCOMPARE(label(dialog, "versionLabel")->text(), appTitle() + QStringLiteral(" 4.7.8.201130"));
        QLabel *link = label(dialog, "linkLabel");
        QCOMPARE(link->text(), QStringLiteral("<a href=\"https://drive.example.com:8443\">https://drive.example.com:8443</a>"));
        QCOMPARE(link->geometry(), QRect(0, 167, 450, 20));

        // Records URLs with the https scheme; its opened list shows which URLs the link activation
        // handed on.
        DesktopUrls browser({"https"});
        emit link->linkActivated(QStringLiteral("https://drive.example.com:8443"));
        QCOMPARE(browser.opened, QList<QUrl>{QUrl("https://drive.example.com:8443")});
        QVERIFY(dialog.isVisible());
    }

    void withoutAccountTheLinkIsEmpty()
    {
        // Clears the account saved by the previous test, so the href and the link text both come
        // out empty.
        configMsg::instance()->clearAccounts();
        AboutDialog dialog;
        dialog.initOnce();
        QCOMPARE(label(dialog, "linkLabel")->text(), QStringLiteral("<a href=\"\"></a>"));
    }

    void buttonAndCloseButtonReject_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "okButton";
        QTest::newRow("close button") << "closeButton";
    }
    void buttonAndCloseButtonReject()
    {
        QFETCH(QString, how);
        AboutDialog dialog;
        QCOMPARE(execClicking(dialog, how), 0);
    }
};

TOVRIN_TEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
