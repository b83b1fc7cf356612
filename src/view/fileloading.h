#pragma once
// Follows the download of a file opened from the drive: shows its name and
// progress, and opens the local copy once the transfer manager is done with
// it and the copy is there (a task dropped with its account opens nothing).
// Cancel only closes the dialog; the download goes on. The dialog deletes
// itself when it closes.

#include "view/basedialog.h"

#include <QBasicTimer>
#include <QString>
#include <optional>

class QLabel;
class QProgressBar;

class FileLoading : public BaseDialog
{
    Q_OBJECT
public:
    // The byte counters of the download's current request.
    struct DownloadProgress
    {
        qint64 done = -1;
        qint64 total = 0;
    };

    FileLoading(const QString &repoId, const QString &repoPath, const QString &localFilePath,
                QWidget *parent = nullptr);

    // Done out of total in whole percent, rounded; 0 without a usable count.
    static int progressPercent(qint64 done, qint64 total);
    // One poll of the download; the dialog's timer calls it five times a second.
    void poll();

public slots:
    void slot_cancel_open();

protected:
    bool initUi() override;
    void timerEvent(QTimerEvent *event) override;
    // The close button and Escape end the dialog as Cancel does.
    void reject() override;
    // The transfer manager's snapshot of the download; nothing once it is over.
    virtual std::optional<DownloadProgress> queryDownload() const;

private:
    bool isCompleteLocalCopy() const;

    QLabel *m_nameLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QString m_repoId;
    QString m_repoPath;
    QString m_localFilePath;
    QBasicTimer m_pollTimer;
    int m_tickCount = 0;
};
