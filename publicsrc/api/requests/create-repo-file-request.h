/*
 * Declares the request. Its success signal has a filename parameter, but the request always emits
 * it empty, so callers keep their own path.
 */
#pragma once
// Creates an empty file in a library.

#include "api/api-request.h"
#include "mgr/account.h"

class CreateRepoFileRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    CreateRepoFileRequest(const Account &account, const QString &path, const QString &repoId,
                          const int &secretLevel);
    ~CreateRepoFileRequest() override;

signals:
    void success(QString filename);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
