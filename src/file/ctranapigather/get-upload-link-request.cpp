/*
 * Builds the GET request that asks the server where a new file may be uploaded, and reports the
 * address it answers with. The query carries the file's target path in the library, its size and
 * makeParentDir. The file name and local path given at construction come back with the address in
 * success().
 */
#include "file/ctranapigather/get-upload-link-request.h"

#include "api/requests/request-helpers.h"
#include "file/ctranapigather/download-link-request.h"

namespace {

QUrl uploadLinkUrl(const Account &account, const QString &repoId, const QString &parentDir,
                   const QString &fileName, qint64 size, int makeParentDir)
{
    // Joins parentDir and fileName with exactly one slash: "/docs/" or "/docs" with "a.txt" both
    // give "/docs/a.txt".
    const QString target = parentDir + (parentDir.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
                           + fileName;
    return account.apiUrl(QStringLiteral("api2/repos/%1/upload-link/?p=%2&size=%3&make_parent_dir=%4")
                              .arg(CorvaneApiRequest::pathId(repoId), encodedText(target),
                                   QString::number(size), QString::number(makeParentDir)));
}

} // namespace

GetUploadLinkRequest::GetUploadLinkRequest(const Account &account, const QString &repoId,
                                           const QString &fileName, const QString &localPath,
                                           const QString &parentDir, const qint64 &size,
                                           const int &makeParentDir)
    : CorvaneApiRequest(uploadLinkUrl(account, repoId, parentDir, fileName, size, makeParentDir), Get,
                        account.token),
      m_file_name(fileName),
      m_local_file(localPath)
{
}

GetUploadLinkRequest::~GetUploadLinkRequest() = default;

QString GetUploadLinkRequest::fileName() const
{
    return m_file_name;
}

void GetUploadLinkRequest::cancel()
{
    onAbortHttp();
}

void GetUploadLinkRequest::requestSuccess(QNetworkReply &reply)
{
    QString address;
    // When the answer cannot be read as a link, nothing is emitted here.
    if (readLinkAnswer(*this, reply.readAll(), true, "GetUploadLinkRequest: ", &address))
        emit success(address, m_file_name, m_local_file);
}
