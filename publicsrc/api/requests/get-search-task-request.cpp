/*
 * Starts a search on the server and emits the id of the task it creates. The URL holds the search
 * type, library, path, name pattern, size and modification bounds and a limit, with folders never
 * skipped. The reply body is read through readBody, and only task_id is taken from it.
 */
#include "api/requests/get-search-task-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

QUrl searchUrl(const Account &account, int type, const QString &repoId, const QString &path,
               const QString &namePattern, qint64 sizeLower, qint64 sizeUpper, qint64 modifyLower,
               qint64 modifyUpper, int limit)
{
    return account.apiUrl(
        QStringLiteral("api2/search/?type=%1&skip_folder=0&repo_id=").arg(type)
        + encodedText(repoId) + QStringLiteral("&p=") + encodedText(path)
        + QStringLiteral("&name_patt=") + encodedText(namePattern)
        + QStringLiteral("&size_lower=%1&size_upper=%2&modify_lower=%3&modify_upper=%4&limit=%5")
              .arg(sizeLower)
              .arg(sizeUpper)
              .arg(modifyLower)
              .arg(modifyUpper)
              .arg(limit));
}

} // namespace

GetSearchTaskRequest::GetSearchTaskRequest(const Account &account, const int &type,
                                           const QString &repoId, const QString &path,
                                           const QString &namePattern, const qint64 &sizeLower,
                                           const qint64 &sizeUpper, const qint64 &modifyLower,
                                           const qint64 &modifyUpper, const int &limit)
    : CorvaneApiRequest(searchUrl(account, type, repoId, path, namePattern, sizeLower, sizeUpper,
                                  modifyLower, modifyUpper, limit),
                        Get, account.token)
{
}

GetSearchTaskRequest::~GetSearchTaskRequest() = default;

void GetSearchTaskRequest::requestSuccess(QNetworkReply &)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseBodyJson(readBody(), &error), error, "GetSearchTaskRequest: ");
    if (root)
        emit success(jsonGetString(root.get(), "task_id"));
}
