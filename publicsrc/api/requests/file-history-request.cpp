/*
 * Fetches one page of a file's history as JSON and turns the reply into a list of entries plus the
 * commit to continue from.
 */
#include "api/requests/file-history-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

// path and scanStat pass through encodedText, while count goes in as plain decimal text; for
// example, a count of 25 gives "&count=25".
FileHistoryRequest::FileHistoryRequest(const Account &account, const QString &repoId,
                                       const QString &path, const QString &scanStat, int count)
    : CorvaneApiRequest(appendedApiUrl(account,
                                       QStringLiteral("/api2/repos/") + pathId(repoId)
                                           + QStringLiteral("/file/history/?p=") + encodedText(path)
                                           + QStringLiteral("&scan_stat=") + encodedText(scanStat)
                                           + QStringLiteral("&count=") + QString::number(count)),
                        GetJson, account.token)
{
}

FileHistoryRequest::~FileHistoryRequest() = default;

void FileHistoryRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "FileHistoryRequest: ");
    // With no root, the slot returns without emitting success.
    if (root)
        emit success(historyListFromJson(root.get()),
                     jsonGetString(root.get(), "next_start_commit"));
}
