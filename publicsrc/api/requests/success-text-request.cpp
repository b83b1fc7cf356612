/*
 * Runs the shared reply check for requests whose answer only confirms an operation.
 */
#include "api/requests/success-text-request.h"

#include "api/requests/request-helpers.h"

SuccessTextRequest::SuccessTextRequest(const QUrl &url, int method, const Account &account)
    : CorvaneApiRequest(url, method, account.token)
{
}

SuccessTextRequest::~SuccessTextRequest() = default;

void SuccessTextRequest::requestSuccess(QNetworkReply &)
{
    // metaObject() is virtual, so className() names the subclass; for example, the context reads
    // "StarFileRequest: ".
    const QByteArray context = QByteArray(metaObject()->className()) + ": ";
    if (acceptSuccessText(*this, readBody(), SuccessWord::Anywhere, context.constData()))
        emit success();
}
