#pragma once
// Handlers that start-up hands to the server API layer.

#include <QSslCertificate>
#include <QString>

class QNetworkReply;

// The SSL-error callback: settles the reply through the certificate store's
// trust decision (which may ask the user) and returns its code.
int onApiSslErrors(QString errorsText, QSslCertificate peerCertificate, QNetworkReply *reply);
// onApiSslErrors in the form the API client takes.
int onApiSslErrorsHook(const QString &errorsText, const QSslCertificate &peerCertificate, QNetworkReply *reply);

// 468: the server wants the library's password. 0 sends the request again,
// -1 lets it fail.
int onApiRepoPasswordTimeOut(QString repoId);
// 495: server validation failed; tells the user once per showing.
void onApiVerifyInvalid();
// 401: logs the current account out and tells the user.
void onApiTokenInvalid();
// 499: the server wants a newer client; logs out and checks the version.
void onApiVersionCheck();
// 403 with the access-denied text: tells the user, unless a login is under
// way, and empties the current account after OK.
void onApiAccessControlInvalid();
// Whether token is the current account's: the hooks above hear only
// refusals of the current account's requests.
bool isCurrentAccountToken(const QString &token);
