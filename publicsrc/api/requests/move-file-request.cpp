/*
 * Posts a move of the named items from a source folder to a destination, using the same field
 * helper as a copy. On success it reports the task id that the server returns in a reply header.
 */
#include "api/requests/move-file-request.h"

#include "api/requests/request-helpers.h"

#include <QNetworkReply>

MoveFileRequest::MoveFileRequest(const Account &account, const QString &srcRepoId,
                                 const QString &srcDir, const QString &fileNames,
                                 const QString &dstRepoId, const QString &dstDir, const int &sync)
    : CorvaneApiRequest(fileOpsUrl(account, srcRepoId, QStringLiteral("move"), srcDir), PostForm,
                        account.token)
{
    addCopyMoveFields(*this, fileNames, dstRepoId, dstDir, sync);
}

MoveFileRequest::~MoveFileRequest() = default;

void MoveFileRequest::requestSuccess(QNetworkReply &reply)
{
    // Read before the body check; it is empty when the reply has no task_id header.
    const QString taskId = QString::fromUtf8(reply.rawHeader("task_id"));
    // No signal goes out unless the body carries the success word somewhere.
    if (acceptSuccessText(*this, readBody(), SuccessWord::Anywhere, "MoveFileRequest: "))
        emit success(taskId);
}
