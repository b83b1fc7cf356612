#pragma once
// Checks the signing headers of a request: "x-share-date" (UTC, yyyyMMddThhmmssZ),
// "Authorization" ("Token " and the wrapped token) and "x-share-digest", the MD5
// of host, method, date and wrapped token, one line each.

#include "recordedrequest.h"
#include "tokenunwrapper.h"

struct SignatureVerdict
{
    bool isSigned = false;
    QString token; // the unwrapped token of a sound signature
    QString error; // empty when sound, or when unsigned and not required
};

class SignatureChecker
{
public:
    explicit SignatureChecker(const QByteArray &aesKey);

    SignatureVerdict check(const RecordedRequest &request, bool required) const;

    static QString digestOf(const QString &host, const QString &method, const QString &date,
                            const QString &wrappedToken);

private:
    QString problem(const RecordedRequest &request, QString *token) const;

    TokenUnwrapper m_unwrapper;
};
