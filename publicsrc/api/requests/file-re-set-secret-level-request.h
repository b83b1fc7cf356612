/*
 * Takes a folder path, a files string and an integer level; success carries no data, and any reply
 * other than ok arrives as failed.
 */
#pragma once
// Sets the security level of files of one folder.

#include "api/api-request.h"
#include "mgr/account.h"

class FileReSetSecretLevelRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    FileReSetSecretLevelRequest(const Account &account, const QString &repoId, const QString &path,
                                const QString &files, const int &secretLevel);
    ~FileReSetSecretLevelRequest() override;

signals:
    void success();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
