#pragma once
// Handlers that start-up hands to the server API layer.

#include <QSslCertificate>
#include <QString>

class QNetworkReply;

// The SSL-error callback: settles the reply through the certificate store's
// trust decision (which may ask the user) and returns its code.
int onApiSslErrors(QString errorsText, QSslCertificate peerCertificate, QNetworkReply *reply);
