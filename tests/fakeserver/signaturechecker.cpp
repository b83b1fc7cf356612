/*
 * Verifies request signatures. check first decides whether the request tries to sign at all and
 * whether it has to. problem then tests the date, the Authorization token and the digest in that
 * order, and stops at the first fault. Only a request that passes all three gives back its
 * unwrapped token. digestOf is static, so callers can build the digest a client would send.
 */
#include "signaturechecker.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>

SignatureChecker::SignatureChecker(const QByteArray &aesKey) : m_unwrapper(aesKey) {}

QString SignatureChecker::digestOf(const QString &host, const QString &method, const QString &date,
                                   const QString &wrappedToken)
{
    // Host and method are lower-cased, but date and token are used as sent, and each field ends in
    // a newline. For example, host "H" and method "GET" start the text with "h\nget\n".
    const QString text = host.toLower() + '\n' + method.toLower() + '\n' + date + '\n'
                         + wrappedToken + '\n';
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

SignatureVerdict SignatureChecker::check(const RecordedRequest &request, bool required) const
{
    SignatureVerdict verdict;
    // Any one of the three headers counts as an attempt to sign. A request with only some of them
    // is therefore checked and fails, rather than passing as unsigned.
    verdict.isSigned = request.hasHeader("x-share-date") || request.hasHeader("x-share-digest")
                       || request.hasHeader("Authorization");
    if (!verdict.isSigned && !required)
        return verdict;
    const QString fault = verdict.isSigned ? problem(request, &verdict.token)
                                           : QStringLiteral("signing headers missing");
    if (!fault.isEmpty()) {
        // A verdict that carries an error never carries a token.
        verdict.token.clear();
        verdict.error = QStringLiteral("%1 %2: %3").arg(request.method, request.path, fault);
    }
    return verdict;
}

QString SignatureChecker::problem(const RecordedRequest &request, QString *token) const
{
    static const QRegularExpression dateForm("^\\d{8}T\\d{6}Z$");
    const QString date = QString::fromLatin1(request.header("x-share-date"));
    // The regular expression fixes the shape, and QDateTime then rejects impossible values such as
    // month 13 or hour 25.
    if (!dateForm.match(date).hasMatch()
        || !QDateTime::fromString(date, "yyyyMMdd'T'HHmmss'Z'").isValid())
        return QStringLiteral("x-share-date \"%1\" is not yyyyMMddThhmmssZ").arg(date);

    const QByteArray authorization = request.header("Authorization");
    // The size test makes sure something follows the six-byte "Token " prefix.
    if (!authorization.startsWith("Token ") || authorization.size() <= 6)
        return QStringLiteral("Authorization is not \"Token \" and a wrapped token");
    const QByteArray wrapped = authorization.mid(6);
    QString why;
    const auto unwrapped = m_unwrapper.unwrap(wrapped, &why);
    if (!unwrapped)
        return QStringLiteral("wrapped token %1").arg(why);

    // The digest covers the token still in its Base64 form, not the unwrapped text.
    const QString expected = digestOf(QString::fromLatin1(request.header("Host")), request.method,
                                      date, QString::fromLatin1(wrapped));
    if (QString::fromLatin1(request.header("x-share-digest")) != expected)
        return QStringLiteral("x-share-digest does not match");
    *token = *unwrapped;
    return QString();
}
