#pragma once
// Download links and ranged downloads, fast upload by digest, upload and update
// links, chunked multipart uploads and the bytes received of an unfinished upload.

#include "apirouter.h"
#include "serverstate.h"

class TransferEndpoints
{
public:
    explicit TransferEndpoints(ServerState &state);
    void addRoutes(ApiRouter &router);

private:
    ApiAnswer downloadLink(const RecordedRequest &request, const QString &id);
    ApiAnswer download(const RecordedRequest &request, const QString &linkId);
    ApiAnswer fastUpload(const RecordedRequest &request, const QString &id);
    ApiAnswer uploadLink(const RecordedRequest &request, const QString &id, bool update);
    ApiAnswer partialUpload(const RecordedRequest &request, const QString &id, bool drop);
    ApiAnswer receiveChunk(const RecordedRequest &request, const QString &kind, const QString &linkId);
    ApiAnswer storeUpload(const TransferLinks::Upload &upload, const QString &target,
                          const QByteArray &data, bool makeParents);
    ApiAnswer linkAnswer(const QString &url, const QString &commitId) const;

    ServerState &m_state;
};
