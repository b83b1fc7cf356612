/*
 * Reads the account info endpoint and copies its JSON fields into an AccountMoreInfo, then reports
 * twice: first usage and quota alone, then the whole record.
 */
#include "api/requests/get-capacity-rate-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

// Registering AccountMoreInfo at static initialisation lets success2 carry it across queued
// connections.
const int kAccountMoreInfoTypesRegistered = qRegisterMetaType<AccountMoreInfo>();

} // namespace

GetCapacityRateRequest::GetCapacityRateRequest(const Account &account)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/account/info/")), Get, account.token)
{
}

GetCapacityRateRequest::~GetCapacityRateRequest() = default;

void GetCapacityRateRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "GetCapacityRateRequest:");
    if (!root)
        return;
    const json_t *object = root.get();
    AccountMoreInfo info;
    info.disk_usage = jsonGetInt64(object, "disk_usage");
    info.disk_quota = jsonGetInt64(object, "disk_quota");
    info.avatar_upload_date = jsonGetInt64(object, "avatar_upload_date");
    info.user_id = jsonGetInt64(object, "user_id");
    // secret_level falls back to -1 when absent, while the other numbers use jsonGetInt64 with no
    // explicit default.
    info.secret_level = jsonGetInt(object, "secret_level", -1);
    info.org_name = jsonGetString(object, "org_name");
    info.dept_name = jsonGetString(object, "dept_name");
    info.telephone = jsonGetString(object, "telephone");
    info.real_name = jsonGetString(object, "real_name");
    info.email = jsonGetString(object, "email");
    info.intro = jsonGetString(object, "intro");
    info.avatars = jsonGetString(object, "avatars");
    // The signals go out in this order, so listeners of success run before success2 delivers the
    // full record.
    emit success(info.disk_usage, info.disk_quota);
    emit success2(info);
}
