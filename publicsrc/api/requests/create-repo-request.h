#pragma once
// Creates a library, encrypted when a password is given.

#include "api/api-request.h"
#include "api/server-repo.h"
#include "mgr/account.h"

class CreateRepoRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // A null passwd creates a plain library; any other text, even an empty one, an encrypted one.
    CreateRepoRequest(const Account &account, const QString &name, const QString &desc,
                      const QString &passwd);
    ~CreateRepoRequest() override;

signals:
    void success(ServerRepo info);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
