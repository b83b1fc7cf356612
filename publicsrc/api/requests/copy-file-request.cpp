/*
 * Posts a form asking the server to copy the named files of one library folder into another, with
 * the destination fields filled by addCopyMoveFields. On success it emits the task id taken from
 * the reply's "task_id" header.
 */
#include "api/requests/copy-file-request.h"

#include "api/requests/request-helpers.h"

#include <QNetworkReply>

CopyFileRequest::CopyFileRequest(const Account &account, const QString &srcRepoId,
                                 const QString &srcDir, const QString &fileNames,
                                 const QString &dstRepoId, const QString &dstDir, const int &sync)
    : CorvaneApiRequest(fileOpsUrl(account, srcRepoId, QStringLiteral("copy"), srcDir), PostForm,
                        account.token)
{
    addCopyMoveFields(*this, fileNames, dstRepoId, dstDir, sync);
}

CopyFileRequest::~CopyFileRequest() = default;

void CopyFileRequest::requestSuccess(QNetworkReply &reply)
{
    // Read before the body check. The id is an empty text when the header is absent.
    const QString taskId = QString::fromUtf8(reply.rawHeader("task_id"));
    if (acceptSuccessText(*this, readBody(), SuccessWord::Anywhere, "CopyFileRequest: "))
        emit success(taskId);
}
