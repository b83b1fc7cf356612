#pragma once
// Sends one local file to its place in a library: asks whether the server has
// the file, hashes it on a thread of its own, then lets the server take it by
// its digest (files above 10 MiB) or sends it in 1 MiB chunks through an
// upload link (new file) or an update link (existing file), resuming from the
// bytes the server already holds for the task's upload id.
//
// A file that changes while it is hashed or sent fails its upload instead of
// reaching the server mixed from two versions.

#include "file/file-fingerprint.h"
#include "file/tran-task.h"

#include <QNetworkReply>

class ApiError;
class FileChunkRequest;
class FileHashThread;
class GetFastUploadRequest;
class GetFileDetailRequest;
class GetPartialUploadRequest;
class GetUpdateLinkRequest;
class GetUploadLinkRequest;
class ListFilesInfo;

class UpLoadTask : public TranTask
{
    Q_OBJECT
public:
    static constexpr qint64 kChunkBytes = 1048576;
    static constexpr qint64 kFastUploadAbove = 10485760;

    UpLoadTask();
    ~UpLoadTask() override;

    void setHashProgress(qint64 done, qint64 total);

    // False for a link, which is never followed, as reads do: what it points
    // to is not this file; and for a pipe, a device or a folder, which would
    // hold the hash or a chunk until a writer came. A missing file fails later.
    static bool isUploadable(const QString &localPath);

    // The failure texts, chosen by the reply body (and status or error code).
    static QString fastUploadFailureText(const QByteArray &body);
    static QString uploadLinkFailureText(int httpStatus, const QByteArray &body, const QString &previous);
    static QString updateLinkFailureText(QNetworkReply::NetworkError error, const QByteArray &body);

    bool m_is_update = false;
    qint64 m_hash_bytes = 0;
    qint64 m_hash_total = 0;

public slots:
    void start() override;
    void complete() override;
    void pause() override;
    void notify() override;
    void stop() override;

private:
    void requestFileDetail();
    void startHash();
    void onHashed(const QString &digest, int type);
    void requestFastUpload(const QString &digest, int type);
    void onFastUploadFailed(const ApiError &error, const QByteArray &body);
    void requestPartialUpload();
    void requestLink();
    void requestUploadLink();
    void requestUpdateLink();
    void sendChunk();
    void onChunkSent(bool sendOver, const QString &fileName, qint64 fileTime, qint64 fileSize);
    // serverName: the name the server reports the file stored under, if it said.
    void finish(qint64 serverTime, const QString &serverName = QString());
    void fail(const QString &message);
    // False (and the task failed) when the file is no longer the one hashed.
    bool sourceUnchanged();

    GetFileDetailRequest *m_detail_request = nullptr;
    FileHashThread *m_hash_thread = nullptr;
    GetFastUploadRequest *m_fast_request = nullptr;
    GetPartialUploadRequest *m_partial_request = nullptr;
    GetUploadLinkRequest *m_upload_link_request = nullptr;
    GetUpdateLinkRequest *m_update_link_request = nullptr;
    FileChunkRequest *m_chunk_request = nullptr; // an upload's or an update's

    FileFingerprint m_source; // the file as it was when its size was taken
    quint64 m_hash_run = 0;
    bool m_chunk_is_last = false; // the chunk under way carries the file's last byte
};
