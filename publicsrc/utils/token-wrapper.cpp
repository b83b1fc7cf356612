/*
 * Builds the server's wrapped form of a token or password from the shared key, the current time
 * and a random tail; it returns an empty string when the key is not 32 bytes.
 */
#include "utils/token-wrapper.h"

#include "utils/qaesencryption.h"
#include "utils/server-secrets.h"
#include "utils/utils.h"

#include <QDateTime>
#include <QLocale>

namespace {
constexpr int kRandomTailLength = 11;
} // namespace

QString encryptForServer(const QString &text)
{
    const QByteArray key = ServerSecrets::aesKey();
    if (key.size() != ServerSecrets::kAesKeyLength)
        return QString(); // the settings reported it when they were read
    // QLocale::c() keeps the 14 time digits ASCII whatever the user's locale.
    const QString time =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMddhhmmss"));
    const QByteArray plainText =
        time.toUtf8() + text.toUtf8() + randomStringForToken(kRandomTailLength).toUtf8();
    const QByteArray cipherText =
        QAESEncryption::encryptBytes(QAESEncryption::Aes256, QAESEncryption::Ecb, plainText, key,
                                     QByteArray(), QAESEncryption::Pkcs7Padding);
    return QString::fromLatin1(cipherText.toBase64());
}
