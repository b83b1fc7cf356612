/*
 * Posts a new library's name and description as a form. A password is added only for encrypted
 * libraries. It emits the ServerRepo built from the JSON reply map.
 */
#include "api/requests/create-repo-request.h"

#include "api/requests/request-helpers.h"
#include "utils/token-wrapper.h"

CreateRepoRequest::CreateRepoRequest(const Account &account, const QString &name,
                                     const QString &desc, const QString &passwd)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/repos/")), PostForm, account.token)
{
    addFormParam(QStringLiteral("name"), encodedText(name));
    addFormParam(QStringLiteral("desc"), encodedText(desc));
    if (passwd.isNull())
        return;
    qDebug("%s(%d): Encrypted repo", __FILE_NAME__, __LINE__);
    // The password is wrapped by encryptForServer before encoding. Only the fact that the library
    // is encrypted is logged, never the password.
    addFormParam(QStringLiteral("passwd"), encodedText(encryptForServer(passwd)));
}

CreateRepoRequest::~CreateRepoRequest() = default;

void CreateRepoRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    QVariantMap map;
    if (takeReplyMap(*this, parseReplyJson(reply, &error), error, "", &map))
        emit success(ServerRepo::fromNewRepoMap(map));
}
