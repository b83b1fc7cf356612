#pragma once
// The value every failed server request reports through its failed signal.

#include <QList>
#include <QMetaType>
#include <QNetworkReply>
#include <QSslError>
#include <QString>

class ApiError
{
public:
    enum Kind { Network = 0, Ssl = 1, Http = 2, Message = 3 };

    static ApiError makeNetworkError(const QNetworkReply::NetworkError &error,
                                     const QString &errorString);
    static ApiError makeSslError(QNetworkReply *reply, const QList<QSslError> &errors);
    static ApiError makeHttpError(int code);
    // A success reply that is not the JSON its reader expects.
    static ApiError makeJsonError();
    static ApiError makeMessageError(const QString &text);
    static ApiError makeMessageError(int code, const QString &text);

    QString toString() const;
    // The server answered that what was asked for is not there (HTTP 404).
    bool isNotFound() const { return kind == Http && httpCode == 404; }

    // Receivers read httpCode without checking kind, so nothing is left undefined.
    int kind = Network;
    int httpCode = 0;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    QString errorText;
    QNetworkReply *sslReply = nullptr; // not owned
    QList<QSslError> sslErrors;
};

Q_DECLARE_METATYPE(ApiError)
