/*
 * Runs the client's self-update. runUpgrade shows the dialog, whose initUi starts downloading the
 * installer into a private folder under the configuration directory; a retry passes on the file
 * from the previous request, up to maxRetries times. A finished download is checked for the
 * publisher's signature, its verified content is handed to the platform installer, and the process
 * exits once the client restart has settled. Every ending goes through fail, reject or
 * installPackage, and each of these requests the client restart; runUpgrade waits for that restart
 * after exec returns.
 */
#include "view/upgradedialog.h"

#include "api-handlers.h"
#include "api/api-client.h"
#include "api/api-error.h"
#include "api/requests/public-download-file-request.h"
#include "appprogram.h"
#include "mgr/configmsg.h"
#include "mgr/vekconfig.h"
#include "platform/package-installer.h"
#include "platform/privatepaths.h"
#include "platform/signed-package.h"
#include "platform/termination-signal.h"
#include "terminal-notice.h"
#include "utils/paths.h"
#include "utils/update-publisher.h"
#include "view/baseuiwidget/ctextbutton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

// Sets the global API state before any request is made, runs the dialog modally, then waits for
// the client restart; the termination action is replaced at each stage and cleared at the end.
void runUpgrade(const QString &installerUrl, const QString &clientProgram)
{
    // Special statuses are plain failures here: no login, password or message box.
    CorvaneApiRequest::setGlobalHandlers(nullptr, nullptr, nullptr, nullptr, nullptr);
    CorvaneApiClient::setGlobalOptions(onApiSslErrorsHook, QStringLiteral("PCDRIVER"), true);
    UpgradeDialog dialog(installerUrl, nullptr);
    dialog.setClientProgram(clientProgram);
    dialog.setMinimizeMode(true);
    // Ended from outside (the session ends, Ctrl+C): given up as by Cancel.
    const QPointer<UpgradeDialog> shown(&dialog);
    platform::setTerminationAction([shown] {
        if (shown)
            shown->reject();
    });
    dialog.exec();
    // The client starts once the copy before has ended; ended from outside
    // again meanwhile, nothing more is waited for.
    platform::setTerminationAction([&dialog] { dialog.abandonClientRestart(); });
    dialog.finishClientRestart();
    platform::setTerminationAction({});
}

UpgradeDialog::UpgradeDialog(const QString &installerUrl, QWidget *parent)
    : BaseDialog(parent, true), m_installerUrl(installerUrl)
{
    // A blank between the two, which the title would otherwise run together.
    setTitle(appTitle() + QLatin1Char(' ') + tr("Automatic Updates"));
    resize(518, 198);
}

UpgradeDialog::~UpgradeDialog()
{
    // An unfinished download is abandoned; its partial file stays.
    dropDownload();
}

QString UpgradeDialog::downloadFolder()
{
    // Both folders are made private in turn; an empty result tells sendDownload that the folder
    // could not be made.
    const QString configDir = configMsg::instance()->configDir();
    const QString folder = configDir + QStringLiteral("/update_data");
    if (!makePrivateDir(configDir) || !makePrivateDir(folder))
        return QString();
    return folder;
}

QString UpgradeDialog::payloadPath(const QString &packagePath)
{
    const QFileInfo package(packagePath);
    const QString suffix = package.suffix();
    // Inserts -verified before the last suffix: dir/setup.tar.gz becomes
    // dir/setup.tar-verified.gz, and a name without a suffix gets -verified at its end.
    return package.path() + QLatin1Char('/') + package.completeBaseName() + QStringLiteral("-verified")
           + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

bool UpgradeDialog::initUi()
{
    const double s = scale();
    m_headline = new QLabel(centralWidget());
    m_headline->setObjectName(QStringLiteral("headlineLabel"));
    m_headline->setText(QStringLiteral("%1").arg(tr("Your program version will be updated to the latest version")));
    m_headline->setGeometry(20, 10, 460, int(32 * s));

    m_progressBar = new QProgressBar(centralWidget());
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setGeometry(20, 42, 460, 24);

    m_status = new QLabel(centralWidget());
    m_status->setObjectName(QStringLiteral("statusLabel"));
    // Plain text, so no status string is read as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setGeometry(20, 66, 460, int(32 * s));
    showStatus(QStringLiteral("%1,%2.").arg(tr("Download in progress"), tr("please wait")));

    m_cancelButton = new C_TextButton(centralWidget());
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setGeometry(380, 140 - titleBarHeight(), int(104 * s), int(32 * s));
    m_cancelButton->setText(tr("Cancel"));
    m_cancelButton->setType(6);
    // QDialog::reject is virtual, so Cancel reaches this class's reject, which requests the
    // restart.
    connect(m_cancelButton, &C_TextButton::clicked, this, &QDialog::reject);

    // The download starts as soon as the interface exists; a failure here may arrive before exec
    // runs its loop, which fail handles with a queued reject.
    startDownload();
    return true;
}

void UpgradeDialog::showStatus(const QString &text)
{
    m_status->setText(text);
}

QString UpgradeDialog::statusText() const
{
    // Null-checked because the label exists only after initUi; progressValue guards the bar the
    // same way.
    return m_status ? m_status->text() : QString();
}

int UpgradeDialog::progressValue() const
{
    return m_progressBar ? m_progressBar->value() : 0;
}

void UpgradeDialog::dropDownload()
{
    if (!m_download)
        return;
    // Disconnected first, so the abandoned request can no longer call into this dialog. It is
    // deleted later because a retry comes here from inside that request's own success signal.
    m_download->disconnect(this);
    m_download->stopWrite();
    m_download->deleteLater();
    m_download = nullptr;
}

bool UpgradeDialog::sendDownload(const QString &partialPath, void (UpgradeDialog::*onSuccess)())
{
    // Any previous request is dropped first, so only one download is connected at a time.
    dropDownload();
    const QString folder = downloadFolder();
    if (folder.isEmpty()) {
        fail(tr("Installation package download failed"),
             tr("%1 cannot be made").arg(QDir::toNativeSeparators(configMsg::instance()->configDir()
                                                                   + QStringLiteral("/update_data"))));
        return false;
    }
    // An empty partialPath is a first download; a retry passes the previous request's file here.
    m_download = new PublicDownLoadFileRequest(m_installerUrl, folder, partialPath, QString());
    m_download->setMaxFileSize(m_maxPackageSize);
    connect(m_download, &CorvaneApiRequest::downloadProgress, this, &UpgradeDialog::transProgress);
    // The success slot differs: a first download installs at once, while a retry first checks that
    // all the bytes arrived.
    connect(m_download, &PublicDownLoadFileRequest::success, this, onSuccess);
    connect(m_download, &CorvaneApiRequest::failed, this, &UpgradeDialog::onDownloadFailed);
    m_download->send();
    return true;
}

void UpgradeDialog::startDownload()
{
    m_retryCount = 0;
    sendDownload(QString(), &UpgradeDialog::onDownloadSuccess);
}

void UpgradeDialog::retryDownload(const QString &partialPath)
{
    // Counted before the check: with a maxRetries of 3, the third retry is still sent and the
    // fourth call fails.
    if (++m_retryCount > maxRetries) {
        fail(tr("Installation package download failed"));
        return;
    }
    sendDownload(partialPath, &UpgradeDialog::onRetrySuccess);
}

void UpgradeDialog::transProgress(qint64 received, qint64 total)
{
    // Unknown totals show 0: 512 of 2048 bytes gives 25, and a total of -1 gives 0.
    const qint64 percent = (received < 0 || total <= 0) ? 0 : received * 100 / total;
    // Kept for onRetrySuccess, which compares the two to decide whether the file is complete.
    m_received = received;
    m_total = total;
    if (m_progressBar)
        m_progressBar->setValue(int(percent));
}

void UpgradeDialog::onDownloadSuccess()
{
    showStatus(tr("Download successful, immediately enter the installation interface"));
    installPackage(m_download->filePath());
}

void UpgradeDialog::onRetrySuccess()
{
    // A retry that ends short of the announced size retries again from the file so far: 900 of
    // 1000 bytes leads to another retry.
    if (m_received >= m_total) {
        onDownloadSuccess();
        return;
    }
    retryDownload(m_download->filePath());
}

void UpgradeDialog::onDownloadFailed(const ApiError &error)
{
    // The server's status says more than "Server error".
    const QString detail = error.kind == ApiError::Http
                               ? QStringLiteral("%1 (HTTP %2)").arg(error.toString()).arg(error.httpCode)
                               : error.toString();
    fail(tr("Installation package download failed"), detail);
}

void UpgradeDialog::fail(const QString &text, const QString &detail)
{
    showStatus(text);
    // Every failure requests the client restart, as reject and a started installer do.
    m_clientRestart.request();
    // With a display, the dialog stays open showing the failure until the user cancels; without
    // one, the reason goes to the terminal and the dialog ends itself.
    if (!runsWithoutDisplay())
        return;
    tellOnTerminal(tr("The update failed: %1").arg(detail.isEmpty() ? text : text + QStringLiteral(": ") + detail));
    // From the dialog's own loop: a failure may come while it is being built.
    QTimer::singleShot(0, this, &UpgradeDialog::reject);
}

void UpgradeDialog::reject()
{
    m_clientRestart.request();
    BaseDialog::reject();
}

void UpgradeDialog::installPackage(const QString &filePath)
{
    const QString package = toNativePath(filePath);
    if (!QFileInfo(package).isFile()) {
        fail(tr("The file does not exist. Update failed."));
        return;
    }
    // Checked now that the package is complete, never while it arrives.
    const QString payload = payloadPath(package);
    // The payload path receives the verified content, and that content is what the installer is
    // given.
    const platform::PackageCheck check = platform::verifySignedPackage(package, updatePublisher(), payload);
    // The installer gets the verified content; the signed file is done with.
    QFile::remove(package);
    if (check != platform::PackageCheck::Verified) {
        qWarning("%s(%d): the update package is not signed by the publisher (%d)", __FILE_NAME__, __LINE__,
                 int(check));
        fail(tr("Installation package download failed"), tr("the package does not carry the publisher's signature"));
        return;
    }
    // Ending without an installer would leave the user with no client at all.
    if (!platform::startPackageInstaller(payload)) {
        qWarning("%s(%d): the installer could not be handed the update package", __FILE_NAME__, __LINE__);
        fail(tr("The installer could not be started. Update failed."));
        return;
    }
    // The installer here installs nothing, so its last step is taken here:
    // the client starts again once no copy holds the drive, then this ends.
    m_clientRestart.request();
    // While the restart is still waiting, endProcess runs on ClientRestart::settled;
    // UniqueConnection keeps a second install from connecting twice.
    if (m_clientRestart.isWaiting())
        connect(&m_clientRestart, &ClientRestart::settled, this, &UpgradeDialog::endProcess, Qt::UniqueConnection);
    else
        endProcess();
}

void UpgradeDialog::endProcess()
{
    // Exits through the application object with code 0, an empty message and no arguments.
    APPProgram::instance()->exitApp(0, QString(), QStringList());
}
