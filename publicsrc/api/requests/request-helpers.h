#pragma once
// What the request classes of the catalogue share: URL pieces and the reply rules.

#include "mgr/account.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <jansson.h>
#include <memory>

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

enum class SuccessWord { Anywhere, Exact };
// Whether an answer confirms an operation: it carries the word "success" (or is exactly that
// word), or it is a JSON object or array. Otherwise the request fails with status 500.
bool acceptSuccessText(CorvaneApiRequest &request, const QByteArray &body, SuccessWord word,
                       const char *context);
