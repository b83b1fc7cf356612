#pragma once
// What an endpoint of the fake server answers.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

struct ApiAnswer
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;

    void addHeader(const QByteArray &name, const QByteArray &value);

    static ApiAnswer json(const QJsonObject &object, int status = 200);
    static ApiAnswer json(const QJsonArray &array, int status = 200);
    static ApiAnswer jsonString(const QString &text); // a bare JSON string: "..."
    static ApiAnswer text(int status, const QByteArray &body);
    static ApiAnswer error(int status, const QString &message); // {"error_msg": message}
    static ApiAnswer done();                                      // {"success": true}
    // A file as a static server gives it: whole (200), the asked range (206) or
    // 416 past its end; its ETag is its digest, and an If-Range naming another
    // ETag gets the whole file.
    static ApiAnswer ranged(const QByteArray &content, const QByteArray &rangeHeader,
                            const QByteArray &ifRangeHeader);
};
