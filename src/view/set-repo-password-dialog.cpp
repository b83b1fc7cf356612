/*
 * Asks for one library's password and sends it with SetRepoPasswordRequest. For its lifetime, each
 * dialog lists itself under its library id in repoPasswordDialogs. group reads that list, so
 * success, Cancel and the countdown act on every open dialog of the library. initUi builds the
 * page and starts a one-second timer; timerEvent drives countdownTick, which at zero takes the
 * Cancel path. done wipes the typed text, and the destructor unlists the dialog and drops any
 * pending request.
 */
#include "view/set-repo-password-dialog.h"

#include "api/api-error.h"
#include "api/requests/set-repo-password-request.h"
#include "mgr/configmsg.h"
#include "mgr/defaults.h"
#include "view/baseuiwidget/ctextbutton.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimerEvent>

namespace {
const int titleBar = 36;
const int countdownSeconds = 20;
}

SetRepoPasswordDialog::SetRepoPasswordDialog(const ServerRepo &repo, QWidget *parent)
    : BaseDialog(parent, true),
      m_repoId(repo.id),
      m_repo(repo),
      m_okText(tr("OK")),
      m_cancelText(tr("Cancel"))
{
    setTitle(tr("Please Provide the Repository Password"));
    resize(452, 210);
    // Listed here and unlisted in the destructor, so the list holds the dialogs that still exist
    // for this id.
    repoPasswordDialogs[m_repoId].append(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

SetRepoPasswordDialog::~SetRepoPasswordDialog()
{
    repoPasswordDialogs[m_repoId].removeAll(this);
    // An unanswered request goes with its dialog: nobody waits for it any more.
    delete m_request;
}

QString SetRepoPasswordDialog::password() const
{
    return m_passwordEdit ? m_passwordEdit->text() : QString();
}

bool SetRepoPasswordDialog::initUi()
{
    auto *icon = new QLabel(centralWidget());
    icon->setGeometry(32, 69 - titleBar, 48, 48);
    icon->setPixmap(QPixmap(QStringLiteral(":/image/ent_password_icon.png")));

    auto *prompt = new QLabel(centralWidget());
    prompt->setObjectName(QStringLiteral("promptLabel"));
    prompt->setGeometry(98, 55 - titleBar, 284, 28);
    prompt->setTextFormat(Qt::RichText);
    // A long name is shortened so that the words around it stay on the line.
    // It comes from the server: escaped, so that only the bold is markup.
    const QString words = tr("Password for repository %1");
    QFont bold = prompt->font();
    bold.setBold(true);
    // Room for the name is the label width less the words without it: for example, 284 minus 180
    // leaves 104 pixels. The name is cut in the bold font it will show in.
    const int room = prompt->width() - prompt->fontMetrics().horizontalAdvance(words.arg(QString()));
    const QString name = QFontMetrics(bold).elidedText(m_repo.name, Qt::ElideRight, room);
    prompt->setText(words.arg(QStringLiteral("<b>%1</b>").arg(name.toHtmlEscaped())));

    m_passwordEdit = new QLineEdit(centralWidget());
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setGeometry(98, 88 - titleBar, 284, 32);

    m_errorLabel = new QLabel(centralWidget());
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setStyleSheet(QStringLiteral("color:red;"));
    m_errorLabel->setGeometry(32, 120 - titleBar, 350, 24);

    m_okButton = new C_TextButton(centralWidget());
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setText(m_okText);
    m_okButton->setType(5);
    m_okButton->setGeometry(156, 144 - titleBar, 104, 32);
    m_cancelButton = new C_TextButton(centralWidget());
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setText(m_cancelText);
    m_cancelButton->setType(6);
    m_cancelButton->setGeometry(276, 144 - titleBar, 104, 32);

    connect(m_okButton, &C_TextButton::clicked, this, &SetRepoPasswordDialog::onOkBtnClicked);
    connect(m_cancelButton, &C_TextButton::clicked, this, &SetRepoPasswordDialog::onCloseBtnClicked);
    connect(m_passwordEdit, &QLineEdit::textChanged, m_errorLabel, &QLabel::clear);

    // Started when the page is built; the first tick shows Cancel[19s], and the twentieth reaches
    // zero.
    m_countdown.start(1000, Qt::CoarseTimer, this);
    m_secondsLeft = countdownSeconds;
    return true;
}

void SetRepoPasswordDialog::onOkBtnClicked()
{
    // Whitespace around the password is dropped from what is sent, and a password of only spaces
    // counts as empty.
    const QString password = m_passwordEdit->text().trimmed();
    if (password.isEmpty()) {
        m_errorLabel->setText(tr("Please enter the password"));
        return;
    }
    setInputsEnabled(false);
    // Deleting an earlier request also cuts its connections, so only the newest reply reaches the
    // dialog.
    delete m_request;
    m_request = new SetRepoPasswordRequest(configMsg::instance()->currentAccount(), m_repoId, password);
    connect(m_request, &SetRepoPasswordRequest::success, this, &SetRepoPasswordDialog::requestSuccess);
    connect(m_request, &CorvaneApiRequest::failed, this, &SetRepoPasswordDialog::requestFailed);
    m_request->send();
}

void SetRepoPasswordDialog::requestSuccess()
{
    // group returns a copy, so changes to the shared list while dialogs close do not disturb the
    // loop.
    for (SetRepoPasswordDialog *dialog : group())
        dialog->accept();
}

void SetRepoPasswordDialog::requestFailed(const ApiError &error)
{
    // Only HTTP 400 reads as a wrong password; any other failure, network ones included, shows the
    // general text.
    const bool refused = error.kind == ApiError::Http && error.httpCode == 400;
    m_errorLabel->setText(refused ? tr("Incorrect password") : tr("Unknown error"));
    setInputsEnabled(true);
}

void SetRepoPasswordDialog::onCloseBtnClicked()
{
    for (SetRepoPasswordDialog *dialog : group())
        dialog->reject();
}

void SetRepoPasswordDialog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_countdown.timerId())
        countdownTick();
    else
        BaseDialog::timerEvent(event);
}

void SetRepoPasswordDialog::countdownTick()
{
    --m_secondsLeft;
    m_cancelButton->setText(m_cancelText + QStringLiteral("[%1s]").arg(m_secondsLeft));
    if (m_secondsLeft > 0)
        return;
    m_countdown.stop();
    // Rejects the whole group, including dialogs of the library whose own countdown has time left.
    // Cancel being disabled during a request does not stop this.
    onCloseBtnClicked();
}

void SetRepoPasswordDialog::done(int result)
{
    // The typed password is not kept once the dialog has closed.
    if (m_passwordEdit)
        m_passwordEdit->clear();
    BaseDialog::done(result);
}

void SetRepoPasswordDialog::setInputsEnabled(bool on)
{
    // Cancel is locked too while the request runs; only the reply or the countdown can end the
    // dialog then.
    m_okButton->setEnabled(on);
    m_cancelButton->setEnabled(on);
    m_passwordEdit->setEnabled(on);
}

QList<SetRepoPasswordDialog *> SetRepoPasswordDialog::group() const
{
    // value gives an empty list for an id with no dialogs and does not add the id.
    return repoPasswordDialogs.value(m_repoId);
}
