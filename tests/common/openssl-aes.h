#pragma once
// libcrypto's AES: the independent reference the project's own cipher and
// token wrapper are checked against.

#include <QByteArray>
#include <openssl/evp.h>

// One pass of cipher over data (encrypt or decrypt), with PKCS#7 padding added
// or removed when pkcs7 is set and no padding otherwise. An empty iv passes
// none. Empty when libcrypto refuses, for instance over a broken padding.
inline QByteArray opensslAes(const EVP_CIPHER *cipher, bool encrypt, const QByteArray &data,
                             const QByteArray &key, const QByteArray &iv, bool pkcs7)
{
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    QByteArray out(data.size() + 32, '\0');
    int length = 0;
    int tail = 0;
    auto *output = reinterpret_cast<unsigned char *>(out.data());
    const bool ok =
        context
        && EVP_CipherInit_ex(context, cipher, nullptr,
                             reinterpret_cast<const unsigned char *>(key.constData()),
                             iv.isEmpty() ? nullptr
                                          : reinterpret_cast<const unsigned char *>(iv.constData()),
                             encrypt ? 1 : 0)
        && EVP_CIPHER_CTX_set_padding(context, pkcs7 ? 1 : 0)
        && EVP_CipherUpdate(context, output, &length,
                            reinterpret_cast<const unsigned char *>(data.constData()), data.size())
        && EVP_CipherFinal_ex(context, output + length, &tail);
    EVP_CIPHER_CTX_free(context);
    return ok ? out.left(length + tail) : QByteArray();
}
