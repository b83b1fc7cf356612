/*
 * Builds a drive-choosing page: a logo, a wrapped prompt, a combo box of free drive letters and an
 * OK button that accepts. The letters are gathered once, in initUi, from freeDriveLetters with
 * whatever predicate setDriveInUse has stored. A predicate set after the page is built changes
 * nothing shown.
 */
#include "view/selectboxpage.h"

#include "platform/drive-letters.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/baseuiwidget/vekcombobox.h"

#include <QIcon>
#include <QLabel>

namespace {
const int promptWidth = 230;
const int logoSize = 48;
}

SelectBoxPage::SelectBoxPage(QWidget *parent)
    : BaseDialog(parent, true)
{
    resize(468, 238);
    setTitle(tr("Select Drive"));
}

QStringList SelectBoxPage::freeDriveLetters(const DriveInUse &inUse)
{
    // An empty predicate falls back to the platform check; with C and D in use, the result is E to
    // Z, 22 letters.
    const DriveInUse used = inUse ? inUse : DriveInUse(platform::driveLetterInUse);
    QStringList letters;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if (!used(QLatin1Char(letter)))
            letters.append(QString(QLatin1Char(letter)));
    }
    return letters;
}

QString SelectBoxPage::selectedDrive() const
{
    // Empty before initUi has built the box, and when the box holds no letter.
    return m_driveBox ? m_driveBox->currentText() : QString();
}

void SelectBoxPage::on_okbut_clicked()
{
    accept();
}

bool SelectBoxPage::initUi()
{
    const double s = scale();
    m_logo = new QLabel(centralWidget());
    m_logo->setObjectName(QStringLiteral("logoLabel"));
    // The icon file holds several sizes; the largest that fits before the prompt.
    m_logo->setPixmap(QIcon(QStringLiteral(":/corvane.ico")).pixmap(logoSize, logoSize));
    m_logo->adjustSize();
    m_logo->move(18, 50);

    m_prompt = new QLabel(centralWidget());
    m_prompt->setObjectName(QStringLiteral("promptLabel"));
    m_prompt->setText(tr("Your database data is displayed as a file directory on a separate disk on your "
                         "computer. Select the drive symbol")
                      + QLatin1Char(':'));
    m_prompt->setWordWrap(true);
    // Tall enough for every line the text wraps into in the font at hand.
    m_prompt->setGeometry(80, int(60 - 16 * s), promptWidth, qMax(int(64 * s), m_prompt->heightForWidth(promptWidth)));

    m_driveBox = new Vek_ComboBox(centralWidget());
    m_driveBox->setObjectName(QStringLiteral("driveBox"));
    m_driveBox->setGeometry(328, 60, 96, int(32 * s));
    m_driveBox->addItems(freeDriveLetters(m_driveInUse));

    m_okButton = new C_TextButton(centralWidget());
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setGeometry(340, 150, int(104 * s), int(32 * s));
    m_okButton->setType(5);
    m_okButton->setText(tr("OK"));
    connect(m_okButton, &C_TextButton::clicked, this, &SelectBoxPage::on_okbut_clicked);
    return true;
}
