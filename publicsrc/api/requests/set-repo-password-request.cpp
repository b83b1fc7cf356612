/*
 * POSTs a library's password, encrypted by encryptForServer and then percent-encoded, as a form to
 * the library's endpoint. A successful reply emits success() without its body being read.
 */
#include "api/requests/set-repo-password-request.h"

#include "api/requests/request-helpers.h"
#include "utils/token-wrapper.h"

SetRepoPasswordRequest::SetRepoPasswordRequest(const Account &account, const QString &repoId,
                                               const QString &password)
    : CorvaneApiRequest(
        account.apiUrl(QStringLiteral("api2/repos/") + pathId(repoId) + QLatin1Char('/')), PostForm,
        account.token)
{
    // Wrapped once: a resend after 468 carries the same value.
    addFormParam(QStringLiteral("password"), encodedText(encryptForServer(password)));
}

SetRepoPasswordRequest::~SetRepoPasswordRequest() = default;

void SetRepoPasswordRequest::requestSuccess(QNetworkReply &)
{
    emit success();
}
