/*
 * Built from an account, a library id and a commit id; success delivers one CommitDetails value,
 * and errors come through the base request's failed signal.
 */
#pragma once
// What one commit of a library changed.

#include "api/api-request.h"
#include "api/commit-details.h"
#include "mgr/account.h"

class GetCommitDetailsRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetCommitDetailsRequest(const Account &account, const QString &repoId, const QString &commitId);
    ~GetCommitDetailsRequest() override;

signals:
    void success(CommitDetails result);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
