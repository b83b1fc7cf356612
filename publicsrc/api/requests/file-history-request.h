/*
 * Built from an account, a library id, a path, a scan_stat value and a page size; success hands
 * over the HistoryInfo entries and the next_start_commit string from the reply.
 */
#pragma once
// One page of a file's change history.

#include "api/api-request.h"
#include "api/requests/history-info.h"
#include "mgr/account.h"

class FileHistoryRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    FileHistoryRequest(const Account &account, const QString &repoId, const QString &path,
                       const QString &scanStat, int count);
    ~FileHistoryRequest() override;

signals:
    void success(std::vector<HistoryInfo> infos, QString next_start_commit);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
