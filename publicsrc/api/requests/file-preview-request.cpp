/*
 * Asks the check_file_preview endpoint about one file at one commit, then repacks the JSON reply
 * into a flat hash of status, token, commit_id and err.
 */
#include "api/requests/file-preview-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

FilePreviewRequest::FilePreviewRequest(const Account &account, const QString &repoId,
                                       const QString &path, const QString &t,
                                       const QString &commitId)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/check_file_preview/") + pathId(repoId)
                                       + QStringLiteral("/?p=") + encodedText(path)
                                       + QStringLiteral("&t=") + encodedText(t)
                                       + QStringLiteral("&commit_id=") + encodedText(commitId)),
                        Get, account.token)
{
}

FilePreviewRequest::~FilePreviewRequest() = default;

void FilePreviewRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    // The reply carries an access token: keep the body out of the log.
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error, false), error, "FilePreviewRequest: ");
    // With no root, the slot returns without emitting success.
    if (!root)
        return;
    QVariantHash result;
    // status defaults to 0 when the reply lacks it.
    result.insert(QStringLiteral("status"), jsonGetInt(root.get(), "status", 0));
    // Each string key is copied under the same name; a key missing from the reply still gets an
    // entry, holding whatever jsonGetString yields.
    for (const char *key : {"token", "commit_id", "err"})
        result.insert(QString::fromLatin1(key), jsonGetString(root.get(), key));
    emit success(result);
}
