/*
 * Fetches a folder's detail by library id and path, then reads it with itemDetailFromJson from the
 * file-detail code, counts included.
 */
#include "api/requests/get-dir-detail-request.h"

#include "api/requests/get-file-detail-request.h"
#include "api/requests/request-helpers.h"

// Both parts fill %1 and %2 in a single arg call, so a % inside the encoded path is not taken for
// a placeholder.
GetDirDetailRequest::GetDirDetailRequest(const Account &account, const QString &repoId,
                                         const QString &path)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/repos/%1/dir/detail/?p=%2")
                                           .arg(pathId(repoId), encodedText(path))),
                        Get, account.token)
{
}

GetDirDetailRequest::~GetDirDetailRequest() = default;

void GetDirDetailRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "GetDirDetailRequest: ");
    if (root)
        emit success(itemDetailFromJson(root.get(), true));
}
