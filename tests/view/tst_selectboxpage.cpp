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
        QCOMPARE(SelectBoxPage::freeDriveLetters(), letters);
    }

    void okAcceptsWithTheFirstFreeLetter()
    {
        SelectBoxPage page;
        QCOMPARE(page.windowTitle(), QStringLiteral("Select Drive"));
        QCOMPARE(page.size(), QSize(468, 238));
        QCOMPARE(page.selectedDrive(), QString()); // nothing built yet
        QCOMPARE(execClicking(page, QStringLiteral("okButton")), int(QDialog::Accepted));
        QCOMPARE(page.selectedDrive(), QStringLiteral("C"));

        auto *box = namedChild<Vek_ComboBox>(page, "driveBox");
        QCOMPARE(box->count(), 24);
        QCOMPARE(box->geometry(), QRect(328, 60, 96, 25));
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
