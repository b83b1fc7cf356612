/*
 * Builds a form POST to api2/shared-repos/ on the account's API address, with the repo id passed
 * through pathId and a closing slash, that changes one share of that library by shareId.
 */
#include "api/requests/update-share-repos-request.h"

#include "api/requests/request-helpers.h"

UpdateShareReposRequest::UpdateShareReposRequest(const Account &account, qint64 shareId,
                                                 int shareToType, int canInherit, QString repoId,
                                                 QString permission, QString startDate,
                                                 QString expireDate)
    : SuccessTextRequest(
        account.apiUrl(QStringLiteral("api2/shared-repos/") + pathId(repoId) + QLatin1Char('/')),
        PostForm, account),
      shareId(shareId)
{
    addFormParam(QStringLiteral("share_id"), QString::number(shareId));
    // shareToType and canInherit are plain integers sent as decimal text, and nothing here checks
    // their range or meaning.
    addFormParam(QStringLiteral("share_to_type"), QString::number(shareToType));
    addFormParam(QStringLiteral("can_inherit"), QString::number(canInherit));
    addFormParam(QStringLiteral("permission"), encodedText(permission));
    addFormParam(QStringLiteral("start_date"), encodedText(startDate));
    addFormParam(QStringLiteral("expire_date"), encodedText(expireDate));
}
