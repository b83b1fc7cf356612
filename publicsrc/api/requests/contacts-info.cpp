/*
 * Turns one contact object of the server's JSON into a ContactsInfo and checks a search text
 * against its text fields. The numeric fields and the intro are not searched.
 */
#include "api/requests/contacts-info.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

// Registers the vector type during static initialization, so that a success signal carrying it can
// pass through queued connections and QVariant.
const int kContactsInfoListTypesRegistered = qRegisterMetaType<std::vector<ContactsInfo>>();

} // namespace

ContactsInfo ContactsInfo::fromJsonObject(const json_t *object)
{
    ContactsInfo info;
    info.contact_email = jsonGetString(object, "contact_email");
    info.contact_name = jsonGetString(object, "contact_name");
    info.contact_id = jsonGetInt64(object, "contact_id");
    info.avatar_uploaded = jsonGetInt64(object, "avatar_uploaded");
    info.contact_intro = jsonGetString(object, "contact_intro");
    info.contact_nick_name = jsonGetString(object, "contact_nick_name");
    info.contact_telephone = jsonGetString(object, "contact_telephone");
    info.contact_real_name = jsonGetString(object, "contact_real_name");
    info.contact_login_name = jsonGetString(object, "contact_login_name");
    return info;
}

bool ContactsInfo::matches(const QString &text) const
{
    return anyContains({contact_email, contact_name, contact_nick_name, contact_telephone,
                        contact_real_name, contact_login_name},
                       text);
}
