#include "api-handlers.h"

#include "certs-mgr.h"

int onApiSslErrors(QString errorsText, QSslCertificate peerCertificate, QNetworkReply *reply)
{
    return handleSslErrors(errorsText, peerCertificate, reply);
}
