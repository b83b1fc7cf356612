/*
 * Builds a small dialog that stays on top, whose OK button is enabled only while the confirmation
 * box is ticked. Accepting removes the configuration folder, forgets the protection key and clears
 * the installer journal, in that order. If the folder could not be removed in full, a warning
 * naming the folder is shown and waited for before the dialog closes as accepted. Cancel only
 * closes the dialog.
 */
#include "view/uninstallhelperdialog.h"

#include "mgr/configmsg.h"
#include "mgr/vekconfig.h"
#include "platform/dataprotection.h"
#include "platform/package-installer.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/baseuiwidget/vekcheckbox.h"
#include "view/msg-box.h"

#include <QDir>
#include <QLabel>

UninstallHelperDialog::UninstallHelperDialog(QWidget *parent)
    : BaseDialog(parent, true)
{
    resize(398, 173);
    setTitle(tr("Clear Data"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

bool UninstallHelperDialog::initUi()
{
    // Heights follow the display scale; positions and widths stay in unscaled pixels.
    const int h32 = int(32 * scale());
    const int h30 = int(30 * scale());
    m_question = new QLabel(tr("Whether to clear user data?"), centralWidget());
    m_question->setObjectName(QStringLiteral("questionLabel"));
    m_question->setGeometry(25, 30, 300, h32);
    m_question->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_confirmBox = new Vek_CheckBox(tr("Confirm the deletion"), centralWidget());
    m_confirmBox->setObjectName(QStringLiteral("confirmBox"));
    m_confirmBox->setGeometry(25, 80, 155, h30);

    m_okButton = new C_TextButton(centralWidget());
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setGeometry(180, 80, 80, h30);
    m_okButton->setText(tr("OK"));
    m_okButton->setType(5);
    // Stays disabled until on_checked_change sees the box ticked.
    m_okButton->setEnabled(false);

    m_cancelButton = new C_TextButton(centralWidget());
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setGeometry(280, 80, 80, h30);
    m_cancelButton->setText(tr("Cancel"));
    m_cancelButton->setType(6);

    connect(m_confirmBox, &QCheckBox::stateChanged, this, &UninstallHelperDialog::on_checked_change);
    connect(m_okButton, &C_TextButton::clicked, this, &UninstallHelperDialog::on_ok_clicked);
    connect(m_cancelButton, &C_TextButton::clicked, this, &UninstallHelperDialog::on_no_clicked);
    return true;
}

void UninstallHelperDialog::on_ok_clicked()
{
    // The button's own flag only changes its look: the box is checked here too.
    if (!m_confirmBox->isChecked())
        return;
    // The key and the journal are cleared even when removing the folder fails.
    const bool removed = configMsg::instance()->removeConfigDir();
    // Kept outside the folder, and of no use without it.
    forgetProtectionKey();
    platform::clearPackageInstallerJournal();
    if (!removed)
        tellWhatIsLeft();
    // The dialog is accepted in either case; any warning is shown and closed before this.
    accept();
}

void UninstallHelperDialog::tellWhatIsLeft()
{
    // The path uses native separators so the user can find the folder as written.
    const QString folder = QDir::toNativeSeparators(configMsg::instance()->configDir());
    qWarning("%s(%d): the user data could not be removed in full: %s", __FILE_NAME__, __LINE__,
             qUtf8Printable(folder));
    MsgBox box(appTitle(), QMessageBox::Warning,
               tr("The user data could not be deleted in full: what is left is in %1.").arg(folder),
               QMessageBox::Ok, true, this);
    // Above this dialog, which stays on top of every window.
    box.setStayOnTop();
    box.exec();
}

void UninstallHelperDialog::on_no_clicked()
{
    close();
}

void UninstallHelperDialog::on_checked_change(int)
{
    // Reads the box itself rather than the signalled state, so the button follows isChecked, the
    // same test on_ok_clicked makes.
    m_okButton->setEnabled(m_confirmBox->isChecked());
}
