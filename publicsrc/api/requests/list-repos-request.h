/*
 * A GET with the account's token whose parsed reply becomes a single success signal carrying the
 * ServerRepo list.
 */
#pragma once
// The libraries the account can reach.

#include "api/api-request.h"
#include "api/server-repo.h"
#include "mgr/account.h"

#include <vector>

class ListReposRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    explicit ListReposRequest(const Account &account);
    ~ListReposRequest() override;

signals:
    void success(std::vector<ServerRepo> repos);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
