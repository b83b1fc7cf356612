/*
 * Asks the server to make a folder at path in the library, as a POST form whose query carries
 * reloaddir as true or false. The reply body is checked in turn: a body with "success" emits
 * success, one without "name" emits failed, and otherwise the body is parsed as JSON and emits
 * success2 with the made entry.
 */
#include "file/ctranapigather/creator-folder-request.h"

#include "api/requests/request-helpers.h"

CreatorFolderRequest::CreatorFolderRequest(const Account &account, const QString &repoId,
                                           const QString &path, bool reloadDir)
    : CorvaneApiRequest(appendedApiUrl(account, repoItemPath(repoId, QStringLiteral("dir"), path)
                                                    + QStringLiteral("&reloaddir=")
                                                    + (reloadDir ? QStringLiteral("true") : QStringLiteral("false"))),
                        PostForm, account.token)
{
    addFormParam(QStringLiteral("operation"), QStringLiteral("mkdir"));
}

CreatorFolderRequest::~CreatorFolderRequest() = default;

void CreatorFolderRequest::requestSuccess(QNetworkReply &reply)
{
    const QByteArray body = reply.readAll();
    // The body is searched as bytes, not parsed, so "success" anywhere in it emits success and no
    // entry is read.
    if (body.contains("success")) {
        emit success();
        return;
    }
    // Without either word, the reply's network error code is turned into the HTTP error that
    // failed carries.
    if (!body.contains("name")) {
        emit failed(ApiError::makeHttpError(int(reply.error())));
        return;
    }
    QVariantMap map;
    json_error_t error;
    // When takeReplyMap gives false, this method emits no signal of its own.
    if (!takeReplyMap(*this, parseBodyJson(body, &error), error, "CreatorFolderRequest: ", &map))
        return;
    // A field missing from the map comes out as an empty string or 0.
    ListFilesInfo info;
    info.name = map.value(QStringLiteral("name")).toString();
    info.mtime = map.value(QStringLiteral("mtime")).toLongLong();
    info.objectType = map.value(QStringLiteral("type")).toString();
    info.path = map.value(QStringLiteral("path")).toString();
    info.size = map.value(QStringLiteral("size")).toLongLong();
    emit success2(info);
}
