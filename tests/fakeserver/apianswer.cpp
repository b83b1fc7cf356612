/*
 * Builds ApiAnswer values. The json helpers serialize compactly and set only status and body,
 * keeping the default JSON content type and no headers. text and ranged set their own content
 * type, and error and done are shorthands over json. ranged serves a single byte range and uses
 * the quoted SHA-1 hex digest of the content as its ETag.
 */
#include "apianswer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>

void ApiAnswer::addHeader(const QByteArray &name, const QByteArray &value)
{
    // Headers are appended, not replaced, so adding the same name twice sends both.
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

ApiAnswer ApiAnswer::ranged(const QByteArray &content, const QByteArray &rangeHeader,
                            const QByteArray &ifRangeHeader)
{
    // Only a single range with an explicit start matches; suffix forms such as bytes=-500 and
    // lists of ranges fail and get the whole content.
    static const QRegularExpression rangeForm("^bytes=(\\d+)-(\\d*)$");
    ApiAnswer answer;
    answer.contentType = "application/octet-stream";
    answer.addHeader("Accept-Ranges", "bytes");
    const QByteArray etag = '"' + QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex() + '"';
    answer.addHeader("ETag", etag);
    const QRegularExpressionMatch range = rangeForm.match(QString::fromLatin1(rangeHeader));
    // If-Range must equal the ETag exactly, quotes included; otherwise the whole file is sent with
    // status 200.
    if (!range.hasMatch() || (!ifRangeHeader.isEmpty() && ifRangeHeader != etag)) {
        answer.body = content;
        return answer;
    }
    const qint64 size = content.size();
    const qint64 first = range.captured(1).toLongLong();
    // An open or overlong end is clamped to the last byte, so for 10 bytes both bytes=5- and
    // bytes=5-99 give bytes 5 to 9.
    const qint64 last = range.captured(2).isEmpty() ? size - 1 : qMin(range.captured(2).toLongLong(), size - 1);
    if (first >= size || last < first) {
        answer.status = 416;
        answer.addHeader("Content-Range", "bytes */" + QByteArray::number(size));
        return answer;
    }
    answer.status = 206;
    // The length is inclusive of both ends, so bytes=2-4 of 10 bytes gives 3 bytes and
    // Content-Range bytes 2-4/10.
    answer.body = content.mid(first, last - first + 1);
    answer.addHeader("Content-Range", QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(size).toLatin1());
    return answer;
}
