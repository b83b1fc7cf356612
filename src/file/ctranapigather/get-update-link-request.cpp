/*
 * Asks for the address to which a new version of a file is uploaded, given its path and size, and
 * emits that address.
 */
#include "file/ctranapigather/get-update-link-request.h"

#include "api/requests/request-helpers.h"
#include "file/ctranapigather/download-link-request.h"

GetUpdateLinkRequest::GetUpdateLinkRequest(const Account &account, const QString &repoId,
                                           const QString &path, qint64 size)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/repos/%1/update-link/?p=%2&size=%3")
                                           .arg(pathId(repoId), encodedText(path), QString::number(size))),
                        Get, account.token)
{
}

GetUpdateLinkRequest::~GetUpdateLinkRequest() = default;

void GetUpdateLinkRequest::cancel()
{
    onAbortHttp();
}

void GetUpdateLinkRequest::requestSuccess(QNetworkReply &reply)
{
    QString address;
    // Only an answer beginning with a brace is read as an object; anything else is taken as a
    // quoted address.
    if (readLinkAnswer(*this, reply.readAll(), true, "GetUpdateLinkRequest: ", &address))
        emit success(address);
}
