#pragma once
// Asks the server whether a newer client than this one exists.

#include "api/api-request.h"
#include "mgr/account.h"

#include <QString>
#include <QVariantHash>

class CheckVersionRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // Never carries the account's token: the check also runs for a logged-out account.
    explicit CheckVersionRequest(const Account &account);
    ~CheckVersionRequest() override;

    QString serverUrl() const;
    bool isLoggedOut() const;

signals:
    // "status", "description", "update_url", "server_version" and "update_version" as texts.
    void success(QVariantHash result);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;

private:
    QString serverUrlText;
    bool loggedOut;
};
