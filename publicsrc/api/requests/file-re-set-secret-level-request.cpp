/*
 * Posts path, files and secret_level as a form to the library's file/secret address, then checks
 * the reply's message field before reporting success.
 */
#include "api/requests/file-re-set-secret-level-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

FileReSetSecretLevelRequest::FileReSetSecretLevelRequest(const Account &account,
                                                         const QString &repoId, const QString &path,
                                                         const QString &files,
                                                         const int &secretLevel)
    : CorvaneApiRequest(
        appendedApiUrl(account, QStringLiteral("/api2/repos/%1/file/secret/").arg(pathId(repoId))),
        PostForm, account.token)
{
    addFormParam(QStringLiteral("path"), encodedText(path));
    addFormParam(QStringLiteral("files"), encodedText(files));
    // The level is sent as its decimal text without going through encodedText; for example, 3
    // becomes "3".
    addFormParam(QStringLiteral("secret_level"), QString::number(secretLevel));
}

FileReSetSecretLevelRequest::~FileReSetSecretLevelRequest() = default;

void FileReSetSecretLevelRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root = takeReplyJson(*this, parseReplyJson(reply, &error), error,
                                       "FileReSetSecretLevelRequest: ");
    if (!root)
        return;
    // Only a message of exactly "ok" counts; any other value, or none at all, emits failed with a
    // JSON error even though the reply parsed.
    if (jsonGetString(root.get(), "message") == QLatin1String("ok"))
        emit success();
    else
        emit failed(ApiError::makeJsonError());
}
