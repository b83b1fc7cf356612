/*
 * Builds the URLs and form fields that the request classes send, and checks their replies. Values
 * are percent-encoded by encodedText, and names used as path segments go through pathText. The
 * reply readers take ownership of a parsed jansson document. When parsing failed, they log it and
 * emit failed on the request, so a caller only has to stop on a null or false result. The rest
 * read single JSON members, permission letters and share keys for the record types.
 */
#include "api/requests/request-helpers.h"

#include "api/api-error.h"
#include "api/api-request.h"
#include "utils/utils.h"

#include <QFileInfo>

namespace {

// Logs why a success reply could not be read, naming the request, and fails it with status 500.
void failUnreadable(CorvaneApiRequest &request, const char *context, const json_error_t &error)
{
    qDebug("%s(%d): %sfailed to parse json:%s\n", __FILE_NAME__, __LINE__, context, error.text);
    emit request.failed(ApiError::makeJsonError());
}

} // namespace

QUrl appendedApiUrl(const Account &account, const QString &path)
{
    // The path is joined to the server URL's text with no separator handling, so callers pass
    // paths that begin with '/'. TolerantMode lets QUrl repair small defects in the joined text
    // instead of rejecting it.
    return QUrl(account.url.toString() + path, QUrl::TolerantMode);
}

QString encodedText(const QString &text)
{
    // Never null: an empty form value is still sent as "name=".
    const QString encoded = QString::fromLatin1(percentEncode(text));
    return encoded.isNull() ? QStringLiteral("") : encoded;
}

QString pathText(const QString &text)
{
    // The text is encoded first. Then any %2F or %5C that the encoding produced has its '%'
    // encoded again, so the server's one decoding leaves %2F rather than a separator.
    QString encoded = encodedText(text);
    encoded.replace(QLatin1String("%2F"), QLatin1String("%252F"));
    encoded.replace(QLatin1String("%5C"), QLatin1String("%255C"));
    // The test is on the raw text, so only the whole names "." and ".." have their dots escaped;
    // "a.b" keeps its dot.
    if (text == QLatin1String(".") || text == QLatin1String(".."))
        encoded.replace(QLatin1String("."), QLatin1String("%252E"));
    return encoded;
}

QString repoItemPath(const QString &repoId, const QString &kind, const QString &path)
{
    // Returns a path, not a URL. For example, kind "dir" gives "/api2/repos/" + pathId(repoId) +
    // "/dir/?p=" + the encoded path.
    return QStringLiteral("/api2/repos/") + CorvaneApiRequest::pathId(repoId) + QLatin1Char('/')
        + kind + QStringLiteral("/?p=") + encodedText(path);
}

QUrl fileOpsUrl(const Account &account, const QString &repoId, const QString &operation,
                const QString &dir)
{
    return appendedApiUrl(account,
                          QStringLiteral("/api2/repos/") + CorvaneApiRequest::pathId(repoId)
                              + QStringLiteral("/fileops/") + operation + QStringLiteral("/?p=")
                              + encodedText(dir));
}

QUrl copyTaskUrl(const Account &account, const QString &taskId)
{
    return appendedApiUrl(account,
                          QStringLiteral("/api2/copy/task/?task_id=") + encodedText(taskId));
}

void addCopyMoveFields(CorvaneApiRequest &request, const QString &fileNames,
                       const QString &dstRepoId, const QString &dstDir, int sync)
{
    // dst_repo is sent as given. The values after it are encoded, or, for sync, written in
    // decimal.
    request.addFormParam(QStringLiteral("dst_repo"), dstRepoId);
    request.addFormParam(QStringLiteral("dst_dir"), encodedText(dstDir));
    request.addFormParam(QStringLiteral("file_names"), encodedText(fileNames));
    request.addFormParam(QStringLiteral("sync"), QString::number(sync));
}

void addRenameFields(CorvaneApiRequest &request, const QString &newName)
{
    request.addFormParam(QStringLiteral("operation"), QStringLiteral("rename"));
    request.addFormParam(QStringLiteral("newname"), encodedText(newName));
}

JsonPtr takeReplyJson(CorvaneApiRequest &request, json_t *root, const json_error_t &error,
                      const char *context)
{
    // The root is wrapped before the null test, so a parsed document is released when the returned
    // pointer is dropped. On null, failed has already been emitted by the time this returns.
    JsonPtr document(root);
    if (!document)
        failUnreadable(request, context, error);
    return document;
}

bool takeReplyMap(CorvaneApiRequest &request, json_t *root, const json_error_t &error,
                  const char *context, QVariantMap *map)
{
    const JsonPtr document = takeReplyJson(request, root, error, context);
    // map is left untouched on failure. The document is released when this returns, after the map
    // has been built from it.
    if (document)
        *map = jsonObjectToMap(document.get());
    return bool(document);
}

bool acceptSuccessText(CorvaneApiRequest &request, const QByteArray &body, SuccessWord word,
                       const char *context)
{
    const QString text = QString::fromUtf8(body);
    const QLatin1String successWord("success");
    // Exact needs the body to be the bare word. Anywhere also accepts a quoted "\"success\"",
    // which is a JSON string that the parse below would reject.
    if (word == SuccessWord::Exact ? text == successWord : text.contains(successWord))
        return true;
    // Without JSON_DECODE_ANY only an object or an array parses.
    json_error_t error;
    // The parsed value is only tested and then freed at once. On failure, error holds jansson's
    // message for the log.
    if (JsonPtr(json_loadb(body.constData(), size_t(body.size()), 0, &error)))
        return true;
    failUnreadable(request, context, error);
    return false;
}

QString shareHeaderResult(const QNetworkReply &reply, const QByteArray &name)
{
    const QByteArray value = reply.rawHeader(name);
    // rawHeader gives an empty array both for a missing header and for an empty one, so both cases
    // read as the error text.
    return value.isEmpty() ? QStringLiteral("Error Link Address!") : QString::fromUtf8(value);
}

qint64 jsonGetInt64(const json_t *object, const char *key, qint64 defaultValue)
{
    const json_t *value = json_object_get(object, key);
    if (!value)
        return defaultValue;
    // For example, {"size": "12"} gives 0, not 12 and not defaultValue; a float also gives 0.
    return json_is_integer(value) ? json_integer_value(value) : 0;
}

bool permissionGrants(const QString &permission, const QString &letter)
{
    // For example, "rw" grants "w", "r-w" does not, and an empty permission grants nothing.
    return permission.contains(letter) && !permission.contains(QLatin1Char('-') + letter);
}

QString shareSourceKey(const QString &repoId, qint64 sourceType, qint64 sourceId,
                       const QString &sourceName, qint64 ownerType, qint64 ownerId,
                       const QString &ownerName)
{
    // The numbers and names are joined with no separator: type 1, id 7, name "x", owner type 2, id
    // 9, name "y" hash the text "17x29y".
    const QString source = QString::number(sourceType) + QString::number(sourceId) + sourceName
                           + QString::number(ownerType) + QString::number(ownerId) + ownerName;
    return repoId + QLatin1Char('*') + md5Hex(source);
}

QString pathFileName(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

bool anyContains(std::initializer_list<QString> fields, const QString &text)
{
    const QString wanted = text.toLower();
    for (const QString &field : fields) {
        if (field.toLower().contains(wanted))
            return true;
    }
    return false;
}

QString shareDateText(const json_t *object, const char *key)
{
    const QString date = jsonGetString(object, key);
    // "None" or "NONE" gives an empty string. Any other text, including an empty one, is kept as
    // it is.
    return date.toLower() == QLatin1String("none") ? QString() : date;
}

QString ltpText(bool ltpFlag)
{
    return ltpFlag ? QStringLiteral("0") : QStringLiteral("1");
}

QUrl shareLinkUrl(const Account &account, const QString &repoId, const QString &path,
                  const QString &type, const QString &linkType, bool ltpFlag)
{
    // Every value, repoId included, is encoded into the query. Only ltp uses ltpText's inverted
    // digit.
    return appendedApiUrl(account, QStringLiteral("/api2/repos/down-upload-link/?repo_id=")
                                       + encodedText(repoId) + QStringLiteral("&p=")
                                       + encodedText(path) + QStringLiteral("&type=")
                                       + encodedText(type) + QStringLiteral("&link_type=")
                                       + encodedText(linkType) + QStringLiteral("&ltp=")
                                       + ltpText(ltpFlag));
}

QUrl privateShareUrl(const Account &account, const QString &repoId)
{
    return appendedApiUrl(account, QStringLiteral("/api2/repos/") + CorvaneApiRequest::pathId(repoId)
                                       + QStringLiteral("/file-priv-share/"));
}
