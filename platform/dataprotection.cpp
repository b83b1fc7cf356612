#include "platform/dataprotection.h"

#include "platform/privatepaths.h"

// Linux has no per-user data protection that works without a desktop keyring
// (and none runs headless), so secrets are sealed with AES-256-GCM under a
// random key of this user, kept in a 0600 file under $XDG_DATA_HOME and not in
// the configuration folder: a copy of that folder alone never yields a token,
// and the authentication tag makes a damaged or foreign value fail instead of
// decrypting to garbage.

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

const QByteArray protectedPrefix = QByteArrayLiteral("tovrin-dp1:");
constexpr int keySize = 32;
constexpr int nonceSize = 12;
constexpr int tagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QString keyFilePath()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return QString();
    return dataHome + QStringLiteral("/tovrin-driver/data.key");
}

QByteArray readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray key = file.read(keySize + 1);
    return key.size() == keySize ? key : QByteArray();
}

bool writeNewKey(const QString &path)
{
    unsigned char key[keySize];
    if (RAND_bytes(key, keySize) != 1)
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, key, keySize) == keySize && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The user's key, made on first use. A damaged key file cannot open anything
// sealed with it, so it is replaced.
QByteArray userKey()
{
    const QString path = keyFilePath();
    if (path.isEmpty())
        return QByteArray();
    QByteArray key = readKey(path);
    if (!key.isEmpty())
        return key;
    if (!makePrivateDir(QFileInfo(path).absolutePath()))
        return QByteArray();
    QFile::remove(path);
    writeNewKey(path); // on failure another caller may just have made it
    return readKey(path);
}

} // namespace

QByteArray protectData(const QByteArray &plain)
{
    const QByteArray key = userKey();
    if (key.isEmpty())
        return QByteArray();
    QByteArray nonce(nonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), nonceSize) != 1)
        return QByteArray();

    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray sealed(plain.size(), '\0');
    QByteArray tag(tagSize, '\0');
    int len = 0;
    int tail = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *iv = reinterpret_cast<const unsigned char *>(nonce.constData());
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, iv) != 1
        || EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                             reinterpret_cast<const unsigned char *>(protectedPrefix.constData()),
                             protectedPrefix.size()) != 1
        || EVP_EncryptUpdate(ctx.get(), out, &len,
                             reinterpret_cast<const unsigned char *>(plain.constData()), plain.size()) != 1
        || EVP_EncryptFinal_ex(ctx.get(), out + len, &tail) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag.data()) != 1)
        return QByteArray();
    return protectedPrefix + (nonce + sealed + tag).toBase64();
}

bool isProtectedData(const QByteArray &stored)
{
    return stored.startsWith(protectedPrefix);
}

bool unprotectData(const QByteArray &stored, QByteArray *plain)
{
    if (!isProtectedData(stored))
        return false;
    const QByteArray raw = QByteArray::fromBase64(stored.mid(protectedPrefix.size()));
    if (raw.size() < nonceSize + tagSize)
        return false;
    const QByteArray key = userKey();
    if (key.isEmpty())
        return false;
    const QByteArray nonce = raw.left(nonceSize);
    const QByteArray sealed = raw.mid(nonceSize, raw.size() - nonceSize - tagSize);
    QByteArray tag = raw.right(tagSize);

    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray opened(sealed.size(), '\0');
    int len = 0;
    int tail = 0;
    auto *out = reinterpret_cast<unsigned char *>(opened.data());
    if (!ctx
        || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData())) != 1
        || EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                             reinterpret_cast<const unsigned char *>(protectedPrefix.constData()),
                             protectedPrefix.size()) != 1
        || EVP_DecryptUpdate(ctx.get(), out, &len,
                             reinterpret_cast<const unsigned char *>(sealed.constData()), sealed.size()) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), out + len, &tail) != 1)
        return false;
    *plain = opened;
    return true;
}
