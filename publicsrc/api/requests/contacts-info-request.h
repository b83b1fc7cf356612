/*
 * Declares a GET request whose success signal carries every parsed contact. requestSuccess
 * overrides the base request's reply handler.
 */
#pragma once
// The user's contacts.

#include "api/api-request.h"
#include "api/requests/contacts-info.h"
#include "mgr/account.h"

class ContactsInfoRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    ContactsInfoRequest(const Account &account);
    ~ContactsInfoRequest() override;

signals:
    void success(std::vector<ContactsInfo> infos);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
