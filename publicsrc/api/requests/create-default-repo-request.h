/*
 * Declares the POST request. success carries the id the server gave the new library.
 */
#pragma once
// Creates the user's default library.

#include "api/api-request.h"
#include "mgr/account.h"

class CreateDefaultRepoRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    explicit CreateDefaultRepoRequest(const Account &account);
    ~CreateDefaultRepoRequest() override;

signals:
    void success(QString repo_id);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
