#pragma once
// A library's download information: sync token, relay and key material.

#include "api/api-request.h"
#include "api/requests/repo-download-info.h"
#include "mgr/account.h"

class DownloadRepoRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    DownloadRepoRequest(const Account &account, const QString &repoId);
    ~DownloadRepoRequest() override;

signals:
    void success(RepoDownloadInfo info);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;

private:
    Account account;
    RepoDownloadInfo info;
};
