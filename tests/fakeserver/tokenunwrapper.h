#pragma once
// Opens the wrapper the client puts around its token and passwords:
// Base64 of AES-256-ECB (PKCS#7) over "yyyyMMddhhmmss" + text + 11 letters or digits.

#include <QByteArray>
#include <QString>

#include <optional>

class TokenUnwrapper
{
public:
    explicit TokenUnwrapper(const QByteArray &aesKey);

    // The wrapped text, or nothing with the reason in *error.
    std::optional<QString> unwrap(const QByteArray &base64, QString *error) const;

private:
    std::optional<QByteArray> decrypt(const QByteArray &cipherText) const;

    QByteArray m_key;
};
