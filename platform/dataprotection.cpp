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
#include <QtDebug>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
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

enum class KeyFile { Read, Missing, Damaged, Unreadable };

// Plain system calls, so that a missing file is told apart from one that
// cannot be read right now (no descriptor left, an I/O error).
KeyFile readKey(const QString &path, QByteArray *key)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KeyFile::Missing : KeyFile::Unreadable;
    char buffer[keySize + 1];
    size_t total = 0;
    while (total < sizeof buffer) {
        const ssize_t got = ::read(fd, buffer + total, sizeof buffer - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return KeyFile::Unreadable;
        }
        if (got == 0)
            break;
        total += size_t(got);
    }
    ::close(fd);
    if (total != size_t(keySize))
        return KeyFile::Damaged;
    *key = QByteArray(buffer, keySize);
    return KeyFile::Read;
}

// A new random key, written whole into a private temporary file and only then
// put in place: linked to the name, which fails when another process was
// first, or renamed over a damaged file. Nobody ever reads half a key.
void placeNewKey(const QString &path, bool replaceDamaged)
{
    unsigned char key[keySize];
    if (RAND_bytes(key, keySize) != 1)
        return;
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // 0600
    if (fd < 0)
        return;
    const bool written = ::write(fd, key, keySize) == keySize && ::fsync(fd) == 0;
    ::close(fd);
    if (written && replaceDamaged && ::rename(temporary.constData(), target.constData()) == 0)
        return;
    if (written && !replaceDamaged)
        ::link(temporary.constData(), target.constData());
    ::unlink(temporary.constData());
}

// The user's key, made on first use. Only a missing key file gives a new
// key: one that cannot be read now is left alone, so that what it sealed
// opens again later. A damaged one can open nothing and is replaced.
QByteArray userKey()
{
    const QString path = keyFilePath();
    if (path.isEmpty())
        return QByteArray();
    QByteArray key;
    switch (readKey(path, &key)) {
    case KeyFile::Read:
        return key;
    case KeyFile::Unreadable:
        qWarning("the key of the stored secrets cannot be read now: they stay closed for now");
        return QByteArray();
    case KeyFile::Missing:
        if (!makePrivateDir(QFileInfo(path).absolutePath()))
            return QByteArray();
        placeNewKey(path, false);
        break;
    case KeyFile::Damaged:
        placeNewKey(path, true);
        break;
    }
    // Whoever was first, everybody uses the key now in place.
    return readKey(path, &key) == KeyFile::Read ? key : QByteArray();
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

void forgetProtectionKey()
{
    removeFileAndItsFolder(keyFilePath());
}
