#include "file/ctranapigather/file-chunk-request.h"

#include "api/requests/request-helpers.h"
#include "file/transfer-idle-guard.h"
#include "utils/utils.h"

namespace {

// What a chunk answer says.
struct ChunkAnswer {
    bool sendOver = true;
    QString fileId;
    QString fileName;
    qint64 fileTime = 0;
};

void readFileValues(const json_t *object, ChunkAnswer *answer)
{
    const QVariantMap map = jsonObjectToMap(object);
    answer->fileId = map.value(QStringLiteral("id")).toString();
    answer->fileName = map.value(QStringLiteral("name")).toString();
    answer->fileTime = map.value(QStringLiteral("mtime")).toLongLong();
}

// False after failing the request.
bool readChunkAnswer(CorvaneApiRequest &request, const QByteArray &body, bool readObjectFile,
                     ChunkAnswer *answer)
{
    *answer = ChunkAnswer();
    if (!body.contains('{')) {
        answer->fileId = QString::fromUtf8(body);
        return true;
    }
    json_error_t error;
    const JsonPtr root = takeReplyJson(request, json_loadb(body.constData(), size_t(body.size()), 0, &error),
                                       error, "chunk upload: ");
    if (!root)
        return false;
    if (json_is_array(root.get())) {
        const json_t *first = json_array_get(root.get(), 0);
        if (json_is_object(first))
            readFileValues(first, answer);
        return true;
    }
    answer->sendOver = !jsonGetBool(root.get(), "success", false);
    if (readObjectFile)
        readFileValues(root.get(), answer);
    return true;
}

} // namespace

FileChunkRequest::FileChunkRequest(const Account &account, const QString &link, bool readObjectFile)
    : CorvaneApiRequest(QUrl(link + QStringLiteral("?ret-json=1")), PostMultipart, account.token),
      m_readObjectFile(readObjectFile),
      m_idle_guard(new TransferIdleGuard(this))
{
}

FileChunkRequest::~FileChunkRequest() = default;

void FileChunkRequest::startUpload()
{
    // Armed first: a chunk that fails as it is sent leaves it stopped.
    m_idle_guard->arm();
    send();
}

void FileChunkRequest::cancelUpload()
{
    m_idle_guard->disarm();
    onAbortHttp();
}

void FileChunkRequest::requestSuccess(QNetworkReply &reply)
{
    m_idle_guard->disarm();
    ChunkAnswer answer;
    if (readChunkAnswer(*this, reply.readAll(), m_readObjectFile, &answer))
        emit success(answer.sendOver, answer.fileId, answer.fileName, answer.fileTime);
}
