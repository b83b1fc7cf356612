#include "view/uninstallhelperdialog.h"

#include "mgr/configmsg.h"
#include "platform/dataprotection.h"
#include "platform/package-installer.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/baseuiwidget/vekcheckbox.h"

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
    configMsg::instance()->removeConfigDir();
    // Kept outside the folder, and of no use without it.
    forgetProtectionKey();
    platform::clearPackageInstallerJournal();
    accept();
}

void UninstallHelperDialog::on_no_clicked()
{
    close();
}

void UninstallHelperDialog::on_checked_change(int)
{
    m_okButton->setEnabled(m_confirmBox->isChecked());
}
