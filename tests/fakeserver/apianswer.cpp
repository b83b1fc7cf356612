#include "apianswer.h"

#include <QJsonDocument>

void ApiAnswer::addHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append(qMakePair(name, value));
}

ApiAnswer ApiAnswer::json(const QJsonObject &object, int status)
{
    ApiAnswer answer;
    answer.status = status;
    answer.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return answer;
}

ApiAnswer ApiAnswer::json(const QJsonArray &array, int status)
{
    ApiAnswer answer;
    answer.status = status;
    answer.body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    return answer;
}

ApiAnswer ApiAnswer::jsonString(const QString &text)
{
    // Qt 5 writes no bare values: write a one-element array and unwrap it.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    ApiAnswer answer;
    answer.body = array.mid(1, array.size() - 2);
    return answer;
}

ApiAnswer ApiAnswer::text(int status, const QByteArray &body)
{
    ApiAnswer answer;
    answer.status = status;
    answer.body = body;
    answer.contentType = "text/plain; charset=utf-8";
    return answer;
}

ApiAnswer ApiAnswer::error(int status, const QString &message)
{
    return json(QJsonObject{{"error_msg", message}}, status);
}

ApiAnswer ApiAnswer::done()
{
    return json(QJsonObject{{"success", true}});
}
