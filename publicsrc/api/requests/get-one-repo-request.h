/*
 * Declares the GET for one library; the id is kept on the object, and success carries the library
 * once the reply map is turned into a ServerRepo.
 */
#pragma once
// One library as the server describes it.

#include "api/api-request.h"
#include "api/server-repo.h"
#include "mgr/account.h"

class GetOneRepoRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetOneRepoRequest(const Account &account, const QString &repoId);
    ~GetOneRepoRequest() override;

signals:
    void success(ServerRepo info);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;

private:
    QString repoId;
};
