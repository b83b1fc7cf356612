#include "view/fileloading.h"

#include "file/download-task.h"
#include "file/file-mgr.h"
#include "platform/shell-open.h"
#include "view/baseuiwidget/ctextbutton.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimerEvent>

FileLoading::FileLoading(const QString &repoId, const QString &repoPath, const QString &localFilePath,
                         QWidget *parent)
    : BaseDialog(parent, true), m_repoId(repoId), m_repoPath(repoPath), m_localFilePath(localFilePath)
{
    resize(418, 164);
    setTitle(tr("Loading File"));
    m_pollTimer.start(200, Qt::CoarseTimer, this);
}

int FileLoading::progressPercent(qint64 done, qint64 total)
{
    if (done < 0 || total <= 0)
        return 0;
    return int(double(done) * 100 / double(total) + 0.5);
}

bool FileLoading::initUi()
{
    m_nameLabel = new QLabel(centralWidget());
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setGeometry(20, 8, 360, int(30 * scale()));
    // Shortened in the middle, so that a long name keeps its end and its type.
    const QString name = m_repoPath.section(QLatin1Char('/'), -1);
    m_nameLabel->setText(m_nameLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, m_nameLabel->width()));

    m_progressBar = new QProgressBar(centralWidget());
    m_progressBar->setGeometry(20, 40, 360, 16);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);

    auto *cancel = new C_TextButton(centralWidget());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setText(tr("Cancel"));
    cancel->setType(6);
    cancel->setGeometry(324, 72, int(70 * scale()), int(30 * scale()));
    connect(cancel, &C_TextButton::clicked, this, &FileLoading::slot_cancel_open);
    return true;
}

void FileLoading::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_pollTimer.timerId())
        poll();
    else
        BaseDialog::timerEvent(event);
}

void FileLoading::poll()
{
    initOnce();
    ++m_tickCount;
    const std::optional<DownloadProgress> progress = queryDownload();
    if (!progress) {
        // The transfer manager drops a download once its file is complete, but
        // also every task when the account changes: only a local copy that is
        // there, complete, opens.
        if (isCompleteLocalCopy()) {
            m_progressBar->setValue(100);
            platform::shellOpenFile(m_localFilePath);
        }
        slot_cancel_open();
        return;
    }
    m_progressBar->setValue(progressPercent(progress->done, progress->total));
    if (m_tickCount == 3) {
        // On top only while the user may be waiting for it to appear.
        setWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
        show();
    }
}

bool FileLoading::isCompleteLocalCopy() const
{
    // A download puts its file in place only once it is whole; a link is never followed.
    const QFileInfo info(m_localFilePath);
    return info.isFile() && !info.isSymLink();
}

std::optional<FileLoading::DownloadProgress> FileLoading::queryDownload() const
{
    DownLoadTask copy; // a record only, never started
    if (!FileMgr::instance()->getDownloadTask(m_repoId, m_repoPath, copy))
        return std::nullopt;
    return DownloadProgress{copy.m_sendbytes, copy.m_totalbytes};
}

void FileLoading::slot_cancel_open()
{
    reject();
}

void FileLoading::reject()
{
    m_pollTimer.stop();
    BaseDialog::reject();
    deleteLater();
}
