/*
 * Declares the request that, for an account and a library id, reports the library's history to its
 * receivers as HistoryInfo records through success().
 */
#pragma once
// A library's change history.

#include "api/api-request.h"
#include "api/requests/history-info.h"
#include "mgr/account.h"

class RepoHistoryRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    RepoHistoryRequest(const Account &account, const QString &repoId);
    ~RepoHistoryRequest() override;

signals:
    void success(std::vector<HistoryInfo> infos);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
