#pragma once
// Update mode: downloads the new client's package from the address the version
// check found, shows the progress, checks the package's signature once it is
// complete, and hands only a verified package to the system's installer before
// the process ends. The client starts again in every case: after the hand-over
// as an installer's last step would, and on a failure, Cancel or an end from
// outside, so that the drive is not left down.

#include "client-restart.h"
#include "view/basedialog.h"

#include <QString>

class ApiError;
class C_TextButton;
class PublicDownLoadFileRequest;
class QLabel;
class QProgressBar;

// The update mode's entry: runs the dialog for the installer at installerUrl and
// returns when it has closed; clientProgram is the client that starts again.
void runUpgrade(const QString &installerUrl, const QString &clientProgram);

class UpgradeDialog : public BaseDialog
{
    Q_OBJECT
public:
    static constexpr int maxRetries = 5;
    // A client package is far smaller; a larger download fails.
    static constexpr qint64 maxPackageBytes = qint64(512) * 1024 * 1024;

    explicit UpgradeDialog(const QString &installerUrl, QWidget *parent = nullptr);
    ~UpgradeDialog() override;

    // Where packages are downloaded: a folder of the configuration folder that
    // only this user can write to. Made when missing; empty when it cannot be.
    static QString downloadFolder();
    // The verified content of the package at packagePath is written here.
    static QString payloadPath(const QString &packagePath);

    void startDownload();
    // Resumes partialPath with a new download; the fifth retry is the last.
    void retryDownload(const QString &partialPath);
    // Checks the complete package and, when it verifies, starts the installer,
    // then the client, and ends the process.
    void installPackage(const QString &filePath);

    QString statusText() const;
    int progressValue() const;

    void setMaxPackageSize(qint64 bytes) { m_maxPackageSize = bytes; }
    // The client that starts again; none while empty.
    void setClientProgram(const QString &path) { m_clientRestart.setProgram(path); }
    // Returns once the client asked for has been started (or given up).
    void finishClientRestart() { m_clientRestart.finish(); }
    // Gives up a start of the client that still waits for the copy before.
    void abandonClientRestart() { m_clientRestart.abandon(); }

public slots:
    void transProgress(qint64 received, qint64 total);
    // Cancel: the update is given up and the client starts again.
    void reject() override;

protected:
    bool initUi() override;

private:
    void dropDownload();
    bool sendDownload(const QString &partialPath, void (UpgradeDialog::*onSuccess)());
    void onDownloadSuccess();
    void onRetrySuccess();
    void onDownloadFailed(const ApiError &error);
    // Shows why the update failed and starts the client again; the dialog
    // stays until Cancel. Without a display the terminal is told why (text,
    // and detail where there is one) and the dialog closes as by Cancel.
    void fail(const QString &text, const QString &detail = QString());
    void showStatus(const QString &text);
    void endProcess();

    QString m_installerUrl;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_status = nullptr;
    PublicDownLoadFileRequest *m_download = nullptr;
    C_TextButton *m_cancelButton = nullptr;
    qint64 m_total = 0;
    qint64 m_received = 0;
    int m_retryCount = 0;
    qint64 m_maxPackageSize = maxPackageBytes;
    ClientRestart m_clientRestart;
};
