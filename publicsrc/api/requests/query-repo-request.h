/*
 * The library id goes into the path through pathId, and the reply's repo_id and commit_id come
 * back through the success signal.
 */
#pragma once
// A library's current head commit.

#include "api/api-request.h"
#include "mgr/account.h"

#include <QString>

class QueryRepoRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    QueryRepoRequest(const Account &account, const QString &repoId);
    ~QueryRepoRequest() override;

signals:
    void success(QString repo_id, QString now_commit_id);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
