/*
 * Posts the user name and password, encoded exactly as in the login form, to the phone-code
 * endpoint with an empty token. Success depends only on the status, so the reply body is never
 * read.
 */
#include "api/requests/phone-code-request.h"

#include "utils/token-wrapper.h"
#include "utils/utils.h"

PhoneCodeRequest::PhoneCodeRequest(const QUrl &serverUrl, const QString &username,
                                   const QString &password)
    : CorvaneApiRequest(urlJoin(serverUrl, QStringLiteral("api2/auth/phone/code/")), PostForm,
                        QString())
{
    // Percent-encoded text is ASCII, so fromLatin1 keeps it as is.
    addFormParam(QStringLiteral("username"), QString::fromLatin1(percentEncode(username)));
    addFormParam(QStringLiteral("password"),
                 QString::fromLatin1(percentEncode(encryptForServer(password))));
}

PhoneCodeRequest::~PhoneCodeRequest() = default;

// A success status is the whole answer.
void PhoneCodeRequest::requestSuccess(QNetworkReply &)
{
    emit success();
}
