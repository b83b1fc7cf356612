#include "file/ctranapigather/file-chunk-request.h"

#include "api/requests/request-helpers.h"
#include "file/transfer-idle-guard.h"
#include "utils/utils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

const qint64 kSizeNotSaid = -1;
const qint64 kNoSize = -2; // said, but no file has it
const int kMaxQuotedSize = 40;
const double kPastEverySize = 9223372036854775808.0; // 2^63

// What a chunk answer says.
struct ChunkAnswer {
    bool sendOver = true;
    QString fileId;
    QString fileName;
    qint64 fileTime = 0;
    qint64 fileSize = kSizeNotSaid;
    QString sizeText; // the size as given, where no file has it
    QString error; // set where the answer is no answer to build on
};

bool isDigits(const QString &text)
{
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), digit);
}

// A size by its value: a whole number of bytes in any JSON number form (3,
// 3.0, 0.3e1) or a string of digits ("3"). Absent or null, it is not said;
// anything else (3.5, "3 bytes", -3) is no size of a file.
qint64 sizeValue(const json_t *size)
{
    if (!size || json_is_null(size))
        return kSizeNotSaid;
    if (json_is_integer(size))
        return json_integer_value(size) >= 0 ? qint64(json_integer_value(size)) : kNoSize;
    if (json_is_real(size)) {
        const double value = json_real_value(size);
        return value >= 0 && value < kPastEverySize && std::trunc(value) == value ? qint64(value) : kNoSize;
    }
    if (json_is_string(size)) {
        const QString text = QString::fromUtf8(json_string_value(size), int(json_string_length(size)));
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        return ok && isDigits(text) ? value : kNoSize;
    }
    return kNoSize;
}

// A JSON value as the answer gives it, cut short for a message.
QString jsonText(const json_t *value)
{
    const std::unique_ptr<char, void (*)(void *)> text(json_dumps(value, JSON_ENCODE_ANY | JSON_COMPACT), std::free);
    const QString whole = text ? QString::fromUtf8(text.get()) : QString();
    return whole.size() > kMaxQuotedSize ? whole.left(kMaxQuotedSize) + QStringLiteral("...") : whole;
}

void readFileValues(const json_t *object, ChunkAnswer *answer)
{
    const QVariantMap map = jsonObjectToMap(object);
    answer->fileId = map.value(QStringLiteral("id")).toString();
    answer->fileName = map.value(QStringLiteral("name")).toString();
    answer->fileTime = map.value(QStringLiteral("mtime")).toLongLong();
    const json_t *size = json_object_get(object, "size");
    answer->fileSize = sizeValue(size);
    if (answer->fileSize == kNoSize)
        answer->sizeText = jsonText(size);
}

bool namesAFile(const ChunkAnswer &answer)
{
    return !answer.fileId.isEmpty() || !answer.fileName.isEmpty();
}

// The message of an error answer ({"error_msg": ...} and the like); empty
// when the object carries none.
QString errorMessage(const json_t *object)
{
    for (const char *key : {"error_msg", "error", "detail"}) {
        const QString message = jsonGetString(object, key).trimmed();
        if (!message.isEmpty())
            return message;
    }
    return QString();
}

// The answer, or nothing when the body is none that the server gives: a
// proxy or a server in trouble may answer a chunk it never stored. Only an
// answer that names the stored file ends the upload: "{}", "[]" or an error
// said with status 200 leave the server holding nothing of it.
std::optional<ChunkAnswer> readChunkAnswer(const QByteArray &body)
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
        if (json_is_object(first)) {
            readFileValues(first, &answer);
            answer.error = errorMessage(first);
        }
    } else if (json_is_object(root.get())) {
        answer.error = errorMessage(root.get());
        if (answer.error.isEmpty() && jsonGetBool(root.get(), "success", false)) {
            answer.sendOver = false; // taken, the next chunk is wanted
            return answer;
        }
        readFileValues(root.get(), &answer);
    } else if (json_is_string(root.get()) && json_string_length(root.get()) > 0) {
        answer.fileId = QString::fromUtf8(json_string_value(root.get())); // a bare file id
    } else {
        return std::nullopt;
    }
    if (answer.error.isEmpty() && !namesAFile(answer))
        answer.error = FileChunkRequest::tr("The server's answer to the chunk names no stored file.");
    if (answer.error.isEmpty() && answer.fileSize == kNoSize)
        answer.error = FileChunkRequest::tr("The server's answer gives the stored file a size no file has: %1")
                           .arg(answer.sizeText);
    return answer;
}

// The message of a server's error answer ({"error_msg": ...} and the like),
// else the answer's text.
QString serverMessage(const QByteArray &body)
{
    const JsonPtr root(json_loadb(body.constData(), size_t(body.size()), 0, nullptr));
    const QString message = json_is_object(root.get()) ? errorMessage(root.get()) : QString();
    return message.isEmpty() ? QString::fromUtf8(body).trimmed() : message;
}

} // namespace

FileChunkRequest::FileChunkRequest(const Account &account, const QString &link)
    : CorvaneApiRequest(QUrl(link + QStringLiteral("?ret-json=1")), PostMultipart, account.token),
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
    const std::optional<ChunkAnswer> answer = readChunkAnswer(body);
    if (!answer) {
        emit failed(ApiError::makeMessageError(status, tr("The server's answer to the chunk is not one it gives.")));
        return;
    }
    if (!answer->error.isEmpty()) {
        emit failed(ApiError::makeMessageError(status, answer->error));
        return;
    }
    emit success(answer->sendOver, answer->fileId, answer->fileName, answer->fileTime, answer->fileSize);
}
