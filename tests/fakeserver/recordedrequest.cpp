/*
 * Looks up headers, query and form values and multipart parts of a recorded request, and decodes
 * url-encoded pairs. Every lookup is a linear scan that returns the first match, so a repeated
 * name yields its earliest value. A missing name gives an empty value or null rather than an
 * error.
 */
#include "recordedrequest.h"

#include <QUrl>

namespace {

QString valueOf(const TextPairs &pairs, const QString &name)
{
    for (const auto &pair : pairs) {
        if (pair.first == name)
            return pair.second;
    }
    return QString();
}

QString decodeComponent(QByteArray text)
{
    // Plus signs become blanks before percent-decoding, so "%2B" still decodes to a literal "+".
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString RecordedRequest::queryValue(const QString &name) const
{
    return valueOf(query, name);
}

QString RecordedRequest::formValue(const QString &name) const
{
    return valueOf(form, name);
}

const RecordedPart *RecordedRequest::part(const QString &name) const
{
    for (const RecordedPart &p : parts) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

QString RecordedRequest::origin() const
{
    // Built from the Host header as sent, so a request without one yields just the scheme.
    return (tls ? "https://" : "http://") + QString::fromLatin1(header("Host"));
}

TextPairs RecordedRequest::decodePairs(const QByteArray &text)
{
    TextPairs pairs;
    for (const QByteArray &item : text.split('&')) {
        // Empty items from "&&" or a trailing "&" are skipped. For example, "a=1&b&&c=x+y" gives
        // (a,"1"), (b,""), (c,"x y").
        if (item.isEmpty())
            continue;
        const int eq = item.indexOf('=');
        pairs.append({decodeComponent(item.left(eq < 0 ? item.size() : eq)),
                      eq < 0 ? QString() : decodeComponent(item.mid(eq + 1))});
    }
    return pairs;
}
