/*
 * Builds the ApiError values that failed requests report, one factory for each kind, and turns a
 * value into the text shown to the user. Each factory starts from a default value, so the fields
 * of the other kinds keep their defaults: httpCode 0, NoError, empty text, null reply.
 */
#include "api/api-error.h"

#include <QObject>

ApiError ApiError::makeNetworkError(const QNetworkReply::NetworkError &error,
                                    const QString &errorString)
{
    ApiError e;
    e.kind = Network;
    e.networkError = error;
    e.errorText = errorString;
    return e;
}

ApiError ApiError::makeSslError(QNetworkReply *reply, const QList<QSslError> &errors)
{
    ApiError e;
    e.kind = Ssl;
    e.sslReply = reply;
    e.sslErrors = errors;
    return e;
}

ApiError ApiError::makeHttpError(int code)
{
    ApiError e;
    e.kind = Http;
    e.httpCode = code;
    return e;
}

// A success reply that cannot be read reports as a plain server error, 500, so receivers cannot
// tell the two apart.
ApiError ApiError::makeJsonError()
{
    return makeHttpError(500);
}

ApiError ApiError::makeMessageError(const QString &text)
{
    ApiError e;
    e.kind = Message;
    e.errorText = text;
    return e;
}

ApiError ApiError::makeMessageError(int code, const QString &text)
{
    ApiError e = makeMessageError(text);
    e.httpCode = code;
    return e;
}

QString ApiError::toString() const
{
    switch (kind) {
    case Network:
        return QObject::tr("Network error: %1").arg(errorText);
    case Ssl:
        return QObject::tr("SSL error");
    case Http:
        return QObject::tr("Server error");
    case Message:
        return errorText;
    default:
        return QString();
    }
}
