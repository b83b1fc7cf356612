/*
 * Checks with the server whether a newer client is offered and, when the user accepts, hands the
 * offered installer address to a restart of the program. A coarse timer drives checkTick, which
 * checks only while the setting is on and more than checkIntervalSeconds have passed since
 * m_lastCheck. Each check goes through signal_mainthread_getVersion to slot_mainthread_getVersion,
 * which keeps one CheckVersionRequest in flight and remembers at most one follow-up in
 * m_checkAgain. Answers come back on queued slots: success fills the labels through setCheckInfo
 * and, unless the dialog is already showing, runs it modally, and Update leads to startUpdate.
 */
#include "view/versiondialog.h"

#include "api/api-client.h"
#include "api/requests/check-version-request.h"
#include "appprogram.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "utils/update-publisher.h"
#include "view/baseuiwidget/ctextbutton.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QThread>
#include <QTimerEvent>

namespace {

const int updateX = 346;
const int cancelX = 242;

// The default Clock; setClock can replace it, and now(), checkTick and slot_version_success all
// read time through m_clock.
qint64 systemSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Texts that may come from the server are never read as markup.
QLabel *plainLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Built on the first call and kept for the whole process; nothing here deletes it, and it has no
// parent.
VersionDialog *VersionDialog::instance()
{
    static VersionDialog *const dialog = new VersionDialog;
    return dialog;
}

// m_lastCheck starts at construction, so the tick's first check waits a full interval after
// start-up instead of running at the first tick.
VersionDialog::VersionDialog()
    : BaseDialog(nullptr, true), m_clock(systemSeconds), m_lastCheck(systemSeconds())
{
    resize(468, 319);
    setTitle(tr("Version"));
    connect(this, &VersionDialog::signal_mainthread_getVersion, this, &VersionDialog::slot_mainthread_getVersion);
}

qint64 VersionDialog::now() const
{
    return m_clock();
}

void VersionDialog::startCheckTimer(int tickMs)
{
    // m_timerId of 0 means no timer yet, so calling this again starts no second timer and ignores
    // the new tickMs.
    initOnce();
    if (m_timerId == 0)
        m_timerId = startTimer(tickMs, Qt::CoarseTimer);
}

bool VersionDialog::initUi()
{
    const int h32 = int(32 * scale());
    const int w104 = int(104 * scale());
    // Worked example with a title bar 30 high: y is 33 for the logo, 108 after it, 140 for the
    // current version, 172 for the server version and 220 for both buttons; the blank label keeps
    // its own fixed y of 107.
    int y = 63 - titleBarHeight();

    m_logo = new QLabel(centralWidget());
    m_logo->setObjectName(QStringLiteral("logoLabel"));
    m_logo->setScaledContents(true);
    m_logo->setPixmap(QPixmap(QStringLiteral(":/oem_icon/logoicon.png")));
    m_logo->setGeometry(193, y, 64, 64);
    y += 75;

    m_blank = plainLabel(centralWidget(), QStringLiteral("blankLabel"));
    m_blank->setGeometry(0, 137 - titleBarHeight(), 450, h32);
    y += 32;

    m_currentVersion = plainLabel(centralWidget(), QStringLiteral("currentVersionLabel"));
    m_currentVersion->setText(tr("Current version") + QLatin1Char('-') + apiClientVersion);
    m_currentVersion->setGeometry(0, y, 450, h32);
    y += 32;

    m_serverVersion = plainLabel(centralWidget(), QStringLiteral("serverVersionLabel"));
    // Until setCheckInfo runs, the server line shows the client's own version.
    m_serverVersion->setText(tr("Server version") + QLatin1Char('-') + apiClientVersion);
    m_serverVersion->setGeometry(0, y, 450, h32);
    y += 48;

    m_updateButton = new C_TextButton(centralWidget());
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    m_updateButton->setType(5);
    m_updateButton->setText(tr("Update"));
    m_cancelButton = new C_TextButton(centralWidget());
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setType(5);
    m_cancelButton->setText(tr("Cancel"));
    m_updateButton->setGeometry(updateX, y, w104, h32);
    m_cancelButton->setGeometry(cancelX, y, w104, h32);
    connect(m_updateButton, &C_TextButton::clicked, this, &VersionDialog::slot_ok);
    // Update only accepts, and that makes exec in slot_version_success return Accepted; Cancel
    // closes through BaseDialog.
    connect(m_cancelButton, &C_TextButton::clicked, this, &BaseDialog::slot_close);
    return true;
}

void VersionDialog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timerId && m_timerId != 0)
        checkTick();
}

void VersionDialog::checkTick()
{
    // Returning here leaves m_lastCheck alone, so once the setting is on again, the next tick
    // checks if the interval has already passed.
    if (!SettingMg::instance()->checkVersionOnStart())
        return;
    const qint64 current = now();
    // The comparison is strict: with the last check at 1000, the next one starts only once now()
    // reaches 43201001. The tick marks checks as automatic, and that keeps answers with status N
    // or C from opening the dialog.
    if (current - m_lastCheck > checkIntervalSeconds) {
        m_lastCheck = current;
        setAutoCheck();
        requestVersionCheck();
    }
}

void VersionDialog::requestVersionCheck()
{
    emit signal_mainthread_getVersion();
}

void VersionDialog::slot_mainthread_getVersion()
{
    // One check at a time; one asked for meanwhile follows it. The server may
    // answer a check itself with the status that asks for a check, and that
    // must not start checks without end.
    if (m_checking) {
        m_checkAgain = true;
        return;
    }
    m_checking = true;
    showWaiting(tr("Requesting the latest version ..."));
    const Account pending = configMsg::instance()->pendingAccount();
    // A pending account with a server address wins over the current account.
    const Account account = pending.hasServerUrl() ? pending : configMsg::instance()->currentAccount();
    auto *request = new CheckVersionRequest(account);
    request->setNoVersionHeaders(true);
    // Queued connections make the answer slots run from the event loop after the request has
    // emitted, never inside send().
    connect(request, &CheckVersionRequest::success, this, &VersionDialog::slot_version_success,
            Qt::QueuedConnection);
    connect(request, &CorvaneApiRequest::failed, this, &VersionDialog::slot_version_failed, Qt::QueuedConnection);
    request->send();
}

void VersionDialog::slot_version_failed(ApiError error)
{
    // A check answered with the status that asks for a check is not repeated.
    checkOver(!(error.kind == ApiError::Http && error.httpCode == 499));
    hideWaiting();
    // sender() is the request only when a signal led here; deleteLater is used because the request
    // is still emitting.
    if (QObject *request = sender())
        request->deleteLater();
}

void VersionDialog::slot_version_success(QVariantHash check_info)
{
    // The busy flag is cleared before exec below blocks, so a follow-up check asked for meanwhile
    // is sent at once. Resetting m_lastCheck also restarts the interval after a check that did not
    // come from the tick.
    checkOver(true);
    m_lastCheck = now();
    hideWaiting();
    auto *request = qobject_cast<CheckVersionRequest *>(sender());
    if (!request)
        return;
    request->deleteLater();

    // The answer is copied into an ordered map, and the address of the server that answered is
    // added as server_addr.
    QVariantMap info;
    for (auto it = check_info.constBegin(); it != check_info.constEnd(); ++it)
        info.insert(it.key(), it.value());
    info.insert(QStringLiteral("server_addr"), request->serverUrl());

    const QString status = info.value(QStringLiteral("status")).toString();
    // Returning here skips setCheckInfo too, so the dialog keeps its earlier answer.
    if (m_autoCheck && (status == QLatin1String("N") || status == QLatin1String("C")))
        return;
    setCheckInfo(info);
    // An answer that arrives while the dialog runs only refreshes it: the run
    // already shown is the one that may start the update.
    if (isVisible())
        return;
    qDebug() << "VersionDialog thread:" << QThread::currentThreadId();
    // exec runs a nested event loop, and further answers that arrive during it only refresh the
    // labels.
    if (exec() == QDialog::Accepted)
        startUpdate();
}

void VersionDialog::setCheckInfo(const QVariantMap &info)
{
    initOnce();
    m_checkInfo = info;
    m_serverVersion->setText(tr("Server_version") + QLatin1Char('-')
                             + info.value(QStringLiteral("update_version")).toString());
    const QString status = info.value(QStringLiteral("status")).toString();
    // Only statuses C and O count as a newer client.
    const bool newer = status == QLatin1String("C") || status == QLatin1String("O");
    // Without a publisher no package could ever be installed: update mode
    // would only take the drive down.
    const bool offered = newer && platform::isUsablePublisher(updatePublisher());
    m_blank->setText(newer && !offered ? tr("Automatic updates are not set up for this installation.") : QString());
    const int y = m_updateButton->y();
    // Both buttons go back to their own places, which undoes an earlier answer that moved Cancel
    // over Update.
    if (offered) {
        m_updateButton->move(updateX, y);
        m_cancelButton->move(cancelX, y);
    } else {
        // Nothing to update to: Cancel covers Update.
        m_cancelButton->move(updateX, y);
    }
}

// mayFollow is false after a 499 answer; m_checkAgain is cleared either way, so that pending
// follow-up is dropped, not kept.
void VersionDialog::checkOver(bool mayFollow)
{
    m_checking = false;
    const bool again = m_checkAgain && mayFollow;
    m_checkAgain = false;
    if (again)
        requestVersionCheck();
}

void VersionDialog::slot_ok()
{
    accept();
}

void VersionDialog::startUpdate()
{
    const QString program = m_programPath.isEmpty() ? QCoreApplication::applicationFilePath() : m_programPath;
    const QString url = m_checkInfo.value(QStringLiteral("update_url")).toString();
    // The argument is "update:" followed by the address; a missing update_url gives just
    // "update:".
    APPProgram::instance()->exitApp(1001, program, {QStringLiteral("update:") + url});
}
