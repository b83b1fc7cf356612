/*
 * Unwraps a token in steps. unwrap decodes the Base64, and decrypt reverses AES-256-ECB with
 * OpenSSL and removes the padding. unwrap then checks the frame: a 14-digit local time must come
 * first and 11 ASCII letters or digits must come last. What lies between them is returned. Each
 * step that fails writes its reason to *error and returns nothing.
 */
#include "tokenunwrapper.h"

#include <QDateTime>

#include <openssl/evp.h>

#include <memory>

namespace {

// Length of the leading yyyyMMddHHmmss time.
constexpr int TimeLength = 14;
// Length of the trailing run of ASCII letters or digits.
constexpr int TailLength = 11;

bool isAsciiAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isLocalTime(const QByteArray &digits)
{
    // Every byte must be a digit before the text is parsed, so only pure digit strings can pass as
    // a time.
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    return QDateTime::fromString(QString::fromLatin1(digits), "yyyyMMddHHmmss").isValid();
}

} // namespace

TokenUnwrapper::TokenUnwrapper(const QByteArray &aesKey) : m_key(aesKey) {}

std::optional<QByteArray> TokenUnwrapper::decrypt(const QByteArray &cipherText) const
{
    // A key that is not 32 bytes long fails here, as does empty cipher text or cipher text that is
    // not a whole number of 16-byte blocks. No cipher call is made in those cases.
    if (m_key.size() != 32 || cipherText.isEmpty() || cipherText.size() % 16 != 0)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // EVP_DecryptUpdate may write up to the input size plus one block, so the buffer is given 16
    // spare bytes.
    QByteArray plain(cipherText.size() + 16, '\0');
    int written = 0;
    int last = 0;
    const auto *key = reinterpret_cast<const unsigned char *>(m_key.constData());
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    // The final step checks and strips the PKCS#7 padding that EVP applies by default. A wrong key
    // usually shows up here as bad padding.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key, nullptr) != 1
        || EVP_DecryptUpdate(ctx.get(), out, &written,
                             reinterpret_cast<const unsigned char *>(cipherText.constData()),
                             cipherText.size())
               != 1
        || EVP_DecryptFinal_ex(ctx.get(), out + written, &last) != 1)
        return std::nullopt;
    // The buffer is trimmed to the bytes actually produced. For example, 48 cipher bytes ending in
    // 5 pad bytes leave 43.
    plain.resize(written + last);
    return plain;
}

std::optional<QString> TokenUnwrapper::unwrap(const QByteArray &base64, QString *error) const
{
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        *error = QStringLiteral("not Base64");
        return std::nullopt;
    }
    const auto plain = decrypt(*decoded);
    if (!plain) {
        *error = QStringLiteral("does not decrypt with the AES key");
        return std::nullopt;
    }
    // At least 25 bytes are needed. Exactly 25 gives empty text between the time and the tail.
    if (plain->size() < TimeLength + TailLength) {
        *error = QStringLiteral("too short: %1 bytes").arg(plain->size());
        return std::nullopt;
    }
    if (!isLocalTime(plain->left(TimeLength))) {
        *error = QStringLiteral("does not start with a time yyyyMMddhhmmss");
        return std::nullopt;
    }
    const QByteArray tail = plain->right(TailLength);
    for (char c : tail) {
        if (!isAsciiAlphanumeric(c)) {
            *error = QStringLiteral("does not end with 11 letters or digits");
            return std::nullopt;
        }
    }
    // For a 30-byte plain text this is mid(14, 5), the five bytes between the time and the tail.
    return QString::fromUtf8(plain->mid(TimeLength, plain->size() - TimeLength - TailLength));
}
