#pragma once
// What the request classes of the catalogue share: URL pieces and the reply rules.

#include "mgr/account.h"
#include "utils/utils.h"

#include <QByteArray>
#include <QMetaType>
#include <QNetworkReply>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <jansson.h>
#include <initializer_list>
#include <memory>
#include <vector>

class CorvaneApiRequest;

struct JsonDecref {
    void operator()(json_t *json) const { json_decref(json); }
};
// Owns a parsed reply for the length of one reader.
using JsonPtr = std::unique_ptr<json_t, JsonDecref>;

// Some endpoints are addressed by appending their path to the server URL's text as it is.
QUrl appendedApiUrl(const Account &account, const QString &path);
// A form or query value percent-encoded as the server expects it.
QString encodedText(const QString &text);
// A name (a login name, an e-mail address) as one URL path segment, percent-encoded
// once as the server reads names; what the server's one decoding would turn into a
// separator or a dot segment is escaped twice. Ids go through CorvaneApiRequest::pathId.
QString pathText(const QString &text);
// The file ("file") or folder ("dir") endpoint of one item of a library, path in "p".
QString repoItemPath(const QString &repoId, const QString &kind, const QString &path);
// The endpoint that copies, moves or deletes items of the folder dir.
QUrl fileOpsUrl(const Account &account, const QString &repoId, const QString &operation,
                const QString &dir);
// The endpoint of a copy or move that the server runs as a task.
QUrl copyTaskUrl(const Account &account, const QString &taskId);

// Where copied or moved items go, in the order the server reads them.
void addCopyMoveFields(CorvaneApiRequest &request, const QString &fileNames,
                       const QString &dstRepoId, const QString &dstDir, int sync);
void addRenameFields(CorvaneApiRequest &request, const QString &newName);

// Takes ownership of a parsed reply; when there is none, fails the request and returns null.
JsonPtr takeReplyJson(CorvaneApiRequest &request, json_t *root, const json_error_t &error,
                      const char *context);
// Turns a parsed reply (owned from here on) into a variant map; null fails the request.
bool takeReplyMap(CorvaneApiRequest &request, json_t *root, const json_error_t &error,
                  const char *context, QVariantMap *map);

// What a share reply carries in its header name, as UTF-8 text; "Error Link Address!"
// when the header is missing or empty, which the caller tells by that text.
QString shareHeaderResult(const QNetworkReply &reply, const QByteArray &name);

// An integer member as jsonGetInt reads it, 64 bits wide: 0 when it is not an
// integer, defaultValue when it is missing.
qint64 jsonGetInt64(const json_t *object, const char *key, qint64 defaultValue = 0);
// The objects of an array, in order; none when the value is not an array. The
// callback takes one element (which may be of any JSON kind).
template <typename Read>
auto jsonReadArray(const json_t *array, Read read) -> std::vector<decltype(read(array))>
{
    std::vector<decltype(read(array))> records;
    size_t index;
    const json_t *element;
    json_array_foreach(array, index, element)
        records.push_back(read(element));
    return records;
}
// jsonReadArray, leaving out the records whose repo_id is empty.
template <typename Read>
auto jsonReadRepoArray(const json_t *array, Read read) -> std::vector<decltype(read(array))>
{
    std::vector<decltype(read(array))> records;
    size_t index;
    const json_t *element;
    json_array_foreach(array, index, element) {
        auto record = read(element);
        if (!record.repo_id.isEmpty())
            records.push_back(std::move(record));
    }
    return records;
}

// A date member of a share control; the server's "none" (any case) means no date.
QString shareDateText(const json_t *object, const char *key);
// What a share control grants and for how long, read from the control's object into
// either kind of control record.
template <typename Control>
void readShareControlTerms(const json_t *object, Control *control)
{
    control->permission = jsonGetString(object, "permission");
    control->expireDate = shareDateText(object, "expire_date");
    control->startExpireDate = shareDateText(object, "start_expire_date");
    control->canInherit = qint32(jsonGetInt64(object, "can_inherit"));
}

// The endpoint that reads and deletes the link of a library path.
QUrl shareLinkUrl(const Account &account, const QString &repoId, const QString &path,
                  const QString &type, const QString &linkType, bool ltpFlag);
// How the link endpoints take the flag: "0" for true, "1" for false.
QString ltpText(bool ltpFlag);
// The endpoint of the private shares of a library.
QUrl privateShareUrl(const Account &account, const QString &repoId);

// Whether the permission letters grant letter: it is there and not as "-" letter.
bool permissionGrants(const QString &permission, const QString &letter);
// A library id, "*" and the MD5 of where a share comes from and who owns it.
QString shareSourceKey(const QString &repoId, qint64 sourceType, qint64 sourceId,
                       const QString &sourceName, qint64 ownerType, qint64 ownerId,
                       const QString &ownerName);
// Whether text occurs in one of the fields, both lower-cased; an empty text occurs in every field.
bool anyContains(std::initializer_list<QString> fields, const QString &text);
// The last component of a path; empty for an empty path.
QString pathFileName(const QString &path);

enum class SuccessWord { Anywhere, Exact };
// Whether an answer confirms an operation: it carries the word "success" (or is exactly that
// word), or it is a JSON object or array. Otherwise the request fails with status 500.
bool acceptSuccessText(CorvaneApiRequest &request, const QByteArray &body, SuccessWord word,
                       const char *context);

// Lets a record and a list of it travel through queued connections; both must be
// declared meta-types. Returns the record's type id.
template <typename Record>
int registerRecordMetaTypes()
{
    qRegisterMetaType<std::vector<Record>>();
    return qRegisterMetaType<Record>();
}
