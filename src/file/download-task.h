#pragma once
// Brings one file of a library from the server into its local copy: the
// file's detail, a download link, then a ranged GET that continues the task's
// partial file and finally puts it in place of the local copy.
//
// The partial file belongs to one version of the file (the detail's size and
// time, and the validator the server gave its content): when the server's file
// has changed since, the partial file and the old commit id are dropped and the
// file is fetched afresh, never spliced from two versions. A partial file is
// continued only with its validator, kept across every stop, or through a
// link of the commit it was begun from; without either it is begun afresh.

#include "file/tran-task.h"

class DownloadLinkRequest;
class DownLoadFileRequest;
class GetFileDetailRequest;
class ListFilesInfo;

class DownLoadTask : public TranTask
{
    Q_OBJECT
public:
    DownLoadTask();
    ~DownLoadTask() override;

    // The failure text of a link step, chosen by the reply body.
    static QString linkFailureText(const QByteArray &body);
    // The failure text of the data step.
    static QString dataFailureText(bool writeError, const QByteArray &body);

public slots:
    void start() override;
    void complete() override;
    void pause() override;
    void notify() override;
    void stop() override;
    void discard() override;

private:
    void requestFileDetail();
    void requestDownloadLink();
    void startFileDownload();
    void onDetail(const ListFilesInfo &entry);
    void onLink(const QString &address, const QString &commitId);
    void fail(const QString &message);
    // Forgets the partial file's content when it is not of the version at hand.
    void dropPartialOfOtherVersion();
    // Removes the partial file and what ties it to a version.
    void forgetPartial();
    // Whether the partial file may be continued: only with its validator
    // (sent as If-Range) or through a link of the commit it was begun from.
    bool canContinuePartial() const;
    void keepValidator();
    // The file moved aside for the download (aside) was a save: a local
    // file that no transfer of this item left as it is.
    bool replacedASave(const QString &aside) const;

    GetFileDetailRequest *m_detail_request = nullptr;
    DownloadLinkRequest *m_link_request = nullptr;
    DownLoadFileRequest *m_file_request = nullptr;

    // The partial file, chosen once for the task's life; m_partial_path shows
    // it to readers from each run's data step on.
    QString m_own_partial_path;
    // The version the partial file holds bytes of.
    qint64 m_partial_mtime = -1;
    qint64 m_partial_size = -1;
    QByteArray m_partial_validator;
    QString m_partial_commit;
};
