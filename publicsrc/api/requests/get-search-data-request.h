/*
 * Declares the request for a search task's progress and hits; success gives done, the task result,
 * both -1 when not given, and the hits.
 */
#pragma once
// The state and the hits of a search task.

#include "api/api-request.h"
#include "api/requests/search-date.h"
#include "mgr/account.h"

class GetSearchDataRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetSearchDataRequest(const Account &account, const QString &taskId, const QString &repoId,
                         const int &limit);
    ~GetSearchDataRequest() override;

signals:
    void success(int t_done, int t_task_result, std::vector<SearchDate> t_data);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
