/*
 * Reads one user record from a JSON object, each field under the same name, and tests search text
 * against it. Registering std::vector<UsersInfo> during static start lets user lists pass through
 * queued signal connections.
 */
#include "api/requests/users-info.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

const int kUsersInfoListTypesRegistered = qRegisterMetaType<std::vector<UsersInfo>>();

} // namespace

UsersInfo UsersInfo::fromJsonObject(const json_t *object)
{
    UsersInfo info;
    info.email = jsonGetString(object, "email");
    info.dept_name = jsonGetString(object, "dept_name");
    info.intro = jsonGetString(object, "intro");
    info.telephone = jsonGetString(object, "telephone");
    info.nick_name = jsonGetString(object, "nick_name");
    info.real_name = jsonGetString(object, "real_name");
    info.login_name = jsonGetString(object, "login_name");
    // status is read as a 64-bit number and then narrowed to qint32.
    info.status = qint32(jsonGetInt64(object, "status"));
    info.id = jsonGetInt64(object, "id");
    info.dept_id = jsonGetInt64(object, "dept_id");
    return info;
}

bool UsersInfo::matches(const QString &text) const
{
    // Only email, nick name, login name and telephone are searched; real_name, dept_name and intro
    // are not.
    return anyContains({email, nick_name, login_name, telephone}, text);
}
