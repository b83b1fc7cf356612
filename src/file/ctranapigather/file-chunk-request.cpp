#include "file/ctranapigather/file-chunk-request.h"

#include "api/requests/request-helpers.h"
#include "file/transfer-idle-guard.h"
#include "utils/utils.h"

#include <optional>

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

// The answer, or nothing when the body is none that the server gives: a
// proxy or a server in trouble may answer a chunk it never stored.
std::optional<ChunkAnswer> readChunkAnswer(const QByteArray &body, bool readObjectFile)
{
    json_error_t error;
    const JsonPtr root(json_loadb(body.constData(), size_t(body.size()), JSON_DECODE_ANY, &error));
    if (!root) {
        qDebug("%s(%d): chunk upload: failed to parse json:%s", __FILE_NAME__, __LINE__, error.text);
        return std::nullopt;
    }
    ChunkAnswer answer;
    if (json_is_array(root.get())) {
        const json_t *first = json_array_get(root.get(), 0);
        if (json_is_object(first))
            readFileValues(first, &answer);
    } else if (json_is_object(root.get())) {
        answer.sendOver = !jsonGetBool(root.get(), "success", false);
        if (readObjectFile)
            readFileValues(root.get(), &answer);
    } else if (json_is_string(root.get()) && json_string_length(root.get()) > 0) {
        answer.fileId = QString::fromUtf8(body); // a bare file id
    } else {
        return std::nullopt;
    }
    return answer;
}

// The message of a server's error answer ({"error_msg": ...} and the like),
// else the answer's text.
QString serverMessage(const QByteArray &body)
{
    const JsonPtr root(json_loadb(body.constData(), size_t(body.size()), 0, nullptr));
    if (json_is_object(root.get())) {
        for (const char *key : {"error_msg", "error", "detail"}) {
            const QString message = jsonGetString(root.get(), key).trimmed();
            if (!message.isEmpty())
                return message;
        }
    }
    return QString::fromUtf8(body).trimmed();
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

QString FileChunkRequest::failureText(const ApiError &error)
{
    if (error.kind == ApiError::Message)
        return error.errorText;
    const QByteArray body = readBody();
    if (!body.trimmed().isEmpty())
        return serverMessage(body);
    if (m_idle_guard->hasFired())
        return m_idle_guard->firedText();
    switch (error.kind) {
    case ApiError::Network:
        return error.errorText;
    case ApiError::Http:
        return tr("The server answered the chunk with status %1.").arg(error.httpCode);
    default:
        return error.toString();
    }
}

void FileChunkRequest::requestSuccess(QNetworkReply &reply)
{
    m_idle_guard->disarm();
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply.readAll();
    // Only the server's own words count: no answer, or an answer to be
    // looked for elsewhere, says nothing about what it stored.
    if (status < 200 || status > 299) {
        emit failed(ApiError::makeMessageError(
            status, tr("The server answered the chunk with status %1, which confirms nothing.").arg(status)));
        return;
    }
    if (body.trimmed().isEmpty()) {
        emit failed(ApiError::makeMessageError(status, tr("The server's answer to the chunk is empty.")));
        return;
    }
    const std::optional<ChunkAnswer> answer = readChunkAnswer(body, m_readObjectFile);
    if (!answer) {
        emit failed(ApiError::makeMessageError(status, tr("The server's answer to the chunk is not one it gives.")));
        return;
    }
    emit success(answer->sendOver, answer->fileId, answer->fileName, answer->fileTime);
}
