#pragma once
// A file's name, size and modification time on the server.

#include "api/api-request.h"
#include "api/server-repo.h"
#include "mgr/account.h"

class GetFileDetailRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetFileDetailRequest(const Account &account, const QString &repoId, const QString &path);
    ~GetFileDetailRequest() override;

signals:
    void success(ListFilesInfo info);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};

// Name, size and modification time from a detail reply; the folder counts with withCounts.
ListFilesInfo itemDetailFromJson(const json_t *reply, bool withCounts);
