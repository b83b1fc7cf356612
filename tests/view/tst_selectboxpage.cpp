/*
 * Tests SelectBoxPage, the dialog that offers drive letters: which letters it lists, which letter
 * it selects and how it is laid out. The used letters come from a predicate set with
 * setDriveInUse. Without one, every letter from C to Z is free in this environment. The page's
 * children exist only after it has run, so each test runs it through execClicking before looking
 * them up.
 */
#include "common/dialog-run.h"
#include "common/named-child.h"
#include "common/testmain.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/baseuiwidget/vekcombobox.h"
#include "view/selectboxpage.h"

#include <QLabel>

class TestSelectBoxPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OrlendConfig::instance(); }

    void everyLetterIsFreeHere()
    {
        QStringList letters;
        for (char letter = 'C'; letter <= 'Z'; ++letter)
            letters << QString(QLatin1Char(letter));
        // C through Z makes 24 letters; A and B are not among them.
        QCOMPARE(SelectBoxPage::freeDriveLetters(), letters);
    }

    // The page offers only the letters no drive uses, the first of them chosen.
    void offersTheFreeLettersOnly_data()
    {
        QTest::addColumn<QString>("used");
        QTest::addColumn<QString>("offered");
        QTest::newRow("drives C and D") << "CD" << "EFGHIJKLMNOPQRSTUVWXYZ";
        QTest::newRow("gaps") << "CEZ" << "DFGHIJKLMNOPQRSTUVWXY";
        QTest::newRow("all but Q") << "CDEFGHIJKLMNOPRSTUVWXYZ" << "Q";
        // When every letter is used, the combo box is empty and the expected selection is the
        // left(1) of an empty string. OK still accepts.
        QTest::newRow("every letter") << "CDEFGHIJKLMNOPQRSTUVWXYZ" << "";
    }
    void offersTheFreeLettersOnly()
    {
        QFETCH(QString, used);
        QFETCH(QString, offered);
        SelectBoxPage page;
        // The lambda holds used by reference; used outlives the page within this scope.
        page.setDriveInUse([&used](QChar letter) { return used.contains(letter); });
        QCOMPARE(execClicking(page, QStringLiteral("okButton")), int(QDialog::Accepted));
        auto *box = namedChild<Vek_ComboBox>(page, "driveBox");
        QString listed;
        for (int i = 0; i < box->count(); ++i)
            listed += box->itemText(i);
        QCOMPARE(listed, offered);
        QCOMPARE(page.selectedDrive(), offered.left(1));
    }

    void okAcceptsWithTheFirstFreeLetter()
    {
        SelectBoxPage page;
        QCOMPARE(page.windowTitle(), QStringLiteral("Select Drive"));
        QCOMPARE(page.size(), QSize(468, 238));
        // Before the first run there is no combo box, so the selection is an empty string.
        QCOMPARE(page.selectedDrive(), QString()); // nothing built yet
        QCOMPARE(execClicking(page, QStringLiteral("okButton")), int(QDialog::Accepted));
        QCOMPARE(page.selectedDrive(), QStringLiteral("C"));

        auto *box = namedChild<Vek_ComboBox>(page, "driveBox");
        QCOMPARE(box->count(), 24);
        QCOMPARE(box->geometry(), QRect(328, 60, 96, 25));
        // The list starts at C, so index 2 is E, and the selection follows the combo box's current
        // item.
        box->setCurrentIndex(2);
        QCOMPARE(page.selectedDrive(), QStringLiteral("E"));
        QCOMPARE(namedChild<C_TextButton>(page, "okButton")->geometry(), QRect(340, 150, 83, 25));
        QVERIFY(!namedChild<QLabel>(page, "logoLabel")->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(namedChild<QLabel>(page, "promptLabel")->text().endsWith(
            QStringLiteral("Select the drive symbol:")));
    }
};

TOVRIN_TEST_MAIN(TestSelectBoxPage)
#include "tst_selectboxpage.moc"
