/*
 * Shows a modal box with a standard icon, a text and an OK and/or a Cancel button. The constructor
 * stores the title, text, icon and button choice. initUi then wraps the text to the 360-pixel
 * label, places the icon and the label, and lets placeButtons hide the button the choice leaves
 * out. exec and show first ask whether a display exists; without one they hand the text to the
 * terminal instead of opening.
 */
#include "view/msg-box.h"

#include "mgr/vekconfig.h"
#include "terminal-notice.h"
#include "view/baseuiwidget/ctextbutton.h"

#include <QIcon>
#include <QLabel>

MsgBox::MsgBox(const QString &title, QMessageBox::Icon icon, const QString &text, int buttons,
               bool, QWidget *parent)
    : BaseDialog(parent, true), m_text(text), m_buttons(buttons), m_icon(icon)
{
    setTitle(title);
    resize(474, 218);
}

// Leaves the text empty and the choice at Ok, so a box built this way shows OK alone.
MsgBox::MsgBox(QWidget *parent)
    : BaseDialog(parent, true)
{
    resize(474, 218);
}

int MsgBox::exec()
{
    if (!runsWithoutDisplay())
        return BaseDialog::exec();
    tellOnTerminal(m_text);
    qDebug("%s(%d): no display: a message box told on the terminal", __FILE_NAME__, __LINE__);
    return 0;
}

void MsgBox::show()
{
    if (!runsWithoutDisplay()) {
        BaseDialog::show();
        return;
    }
    tellOnTerminal(m_text);
    // As closed: a box made to delete itself once closed goes now.
    if (testAttribute(Qt::WA_DeleteOnClose))
        deleteLater();
}

void MsgBox::setStayOnTop()
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

void MsgBox::on_mOkBtn_clicked()
{
    accept();
}

bool MsgBox::initUi()
{
    m_okButton = new C_TextButton(centralWidget());
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setText(tr("OK"));
    m_okButton->setType(5);
    m_cancelButton = new C_TextButton(centralWidget());
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setText(tr("Cancel"));
    m_cancelButton->setType(6);
    m_iconLabel = new QLabel(centralWidget());
    m_iconLabel->setObjectName(QStringLiteral("iconLabel"));
    m_textLabel = new QLabel(centralWidget());
    m_textLabel->setObjectName(QStringLiteral("textLabel"));

    m_iconLabel->setPixmap(QIcon(QMessageBox::standardIcon(m_icon)).pixmap(32, 32));
    m_iconLabel->setFixedSize(32, 32);
    // Boxes show server texts and typed addresses: plain text unless a caller
    // asks for another format.
    m_text = m_textFormat == Qt::PlainText ? wrapPlainText(m_text, 360) : wrapRichText(m_text, 360);
    // The format goes on the label before the text, so the label reads the wrapped text the same
    // way it was wrapped.
    m_textLabel->setTextFormat(m_textFormat);
    m_textLabel->setText(m_text);

    m_iconLabel->setGeometry(30, 42, 40, 40);
    m_textLabel->setGeometry(75, 7, 360, 110);
    m_textLabel->setWordWrap(true);
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    placeButtons();

    connect(m_okButton, &C_TextButton::clicked, this, &MsgBox::on_mOkBtn_clicked);
    connect(m_cancelButton, &C_TextButton::clicked, this, &BaseDialog::slot_close);
    return true;
}

void MsgBox::placeButtons()
{
    // Both buttons start side by side. With exactly Ok or Yes, OK moves into Cancel's spot, so a
    // lone button always sits at x 350. The comparisons are exact: Ok | Cancel matches neither
    // branch and keeps both.
    m_okButton->setGeometry(260, 110, 80, 32);
    m_cancelButton->setGeometry(350, 110, 80, 32);
    if (m_buttons == QMessageBox::Ok || m_buttons == QMessageBox::Yes) {
        m_cancelButton->hide();
        m_okButton->setGeometry(350, 110, 80, 32);
    } else if (m_buttons == QMessageBox::Cancel || m_buttons == QMessageBox::No) {
        m_okButton->hide();
    }
}
