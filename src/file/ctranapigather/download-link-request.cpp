/*
 * Requests a file's download address from /api2/repos/<repo>/<op>/ with the path and commit id as
 * the query, then reads the answer with readLinkAnswer, which the update-link request shares. The
 * success signal carries the address and the commit id the answer names.
 */
#include "file/ctranapigather/download-link-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

// Both path and commitId are encoded; commit_id= is sent even when it is empty.
DownloadLinkRequest::DownloadLinkRequest(const Account &account, const QString &repoId,
                                         const QString &path, const QString &op,
                                         const QString &commitId)
    : CorvaneApiRequest(appendedApiUrl(account, QStringLiteral("/api2/repos/") + pathId(repoId)
                                                    + QLatin1Char('/') + op + QStringLiteral("/?p=")
                                                    + encodedText(path) + QStringLiteral("&commit_id=")
                                                    + encodedText(commitId)),
                        Get, account.token)
{
}

DownloadLinkRequest::~DownloadLinkRequest() = default;

void DownloadLinkRequest::cancel()
{
    onAbortHttp();
}

void DownloadLinkRequest::requestSuccess(QNetworkReply &reply)
{
    const QByteArray body = reply.readAll();
    QString address;
    QVariantMap object;
    // On false, readLinkAnswer has already failed the request, so nothing more is emitted.
    if (!readLinkAnswer(*this, body, false, "DownloadLinkRequest: ", &address, &object))
        return;
    // A bare string answer leaves the object empty, so the commit id is empty.
    emit success(address, object.value(QStringLiteral("commit_id")).toString());
}

bool readLinkAnswer(CorvaneApiRequest &request, const QByteArray &body, bool objectWhenBraced,
                    const char *context, QString *address, QVariantMap *object)
{
    const QString text = QString::fromUtf8(body);
    // With objectWhenBraced, only a body that begins with a brace is read as JSON; without it, a
    // brace anywhere is enough.
    const bool isObject = objectWhenBraced ? text.startsWith(QLatin1Char('{')) : text.contains(QLatin1Char('{'));
    if (!isObject) {
        // A JSON string: the address between its quotes.
        *address = text.mid(1, text.size() - 2);
        return true;
    }
    json_error_t error;
    // The answer is never logged: the address grants access to the file.
    const JsonPtr root = takeReplyJson(request, jsonLoadSecret(body, &error), error, context);
    if (!root)
        return false;
    const QVariantMap map = jsonObjectToMap(root.get());
    *address = map.value(QStringLiteral("url")).toString();
    if (object)
        *object = map;
    return true;
}
