#pragma once
// One request as the fake server received it, kept for the test's assertions.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct RecordedPart
{
    QString name;
    QString fileName; // as sent, still percent-encoded
    QString contentType;
    QByteArray content;
};

using TextPairs = QList<QPair<QString, QString>>;

struct RecordedRequest
{
    qint64 sequence = 0;  // 1 for the first request the server saw
    bool tls = false;
    QString method;       // "GET", "POST", ...
    QString path;         // decoded, without the query
    QString target;       // the request target as sent, query included
    TextPairs query;      // decoded, in order
    QList<QPair<QByteArray, QByteArray>> headers; // as sent
    QByteArray body;      // empty for multipart bodies: see parts
    TextPairs form;       // a decoded url-encoded body, in order
    QList<RecordedPart> parts; // a multipart body, in order
    QString token;        // the unwrapped authorisation token, empty when unsigned
    QString signatureError; // empty when the signature was sound or not required
    int status = 0;       // the status answered; 0 while the request is being served
    // An answer body that a fault shapes (trickled, cut, stalled): 1 once it
    // went out whole, -1 once it ended short (cut, or the client hung up);
    // 0 while it is under way, and for every other answer.
    int shapedBodyEnd = 0;

    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when missing
    bool hasHeader(const QByteArray &name) const;
    QString queryValue(const QString &name) const;
    QString formValue(const QString &name) const;
    const RecordedPart *part(const QString &name) const;
    QString origin() const; // "http(s)://host:port" as the client addressed the server

    // Decodes "a=1&b=x%20y" the way a form decoder does ("+" is a blank).
    static TextPairs decodePairs(const QByteArray &text);
};
