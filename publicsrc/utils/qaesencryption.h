#pragma once
// AES (FIPS-197) with the ECB, CBC, CFB-128 and OFB modes and three paddings.

#include <QByteArray>
#include <QObject>

class QAESEncryption : public QObject
{
    Q_OBJECT
public:
    enum Aes { Aes128, Aes192, Aes256 };
    enum Mode { Ecb, Cbc, Cfb, Ofb };
    enum Padding { ZeroPadding, Pkcs7Padding, BitPadding };

    // Codes are plain integers: an unknown key size works as Aes128, an unknown
    // mode encrypts to nothing, an unknown padding pads with zeros.
    QAESEncryption(int level, int mode, int padding);

    // Both give an empty array when the key does not have the key size's
    // length or a chained mode gets no 16-byte IV.
    QByteArray encryptData(const QByteArray &plainText, const QByteArray &key,
                           const QByteArray &iv);
    // Leaves the padding in place (see stripPadding).
    QByteArray decryptData(const QByteArray &cipherText, const QByteArray &key,
                           const QByteArray &iv);
    QByteArray keySchedule(const QByteArray &key) const;
    QByteArray stripPadding(const QByteArray &data) const;

    static QByteArray encryptBytes(int level, int mode, const QByteArray &plainText,
                                   const QByteArray &key, const QByteArray &iv, int padding);
    static QByteArray decryptBytes(int level, int mode, const QByteArray &cipherText,
                                   const QByteArray &key, const QByteArray &iv, int padding);
    static QByteArray keyScheduleBytes(int level, int mode, const QByteArray &key);
    static QByteArray stripPaddingBytes(const QByteArray &data, int padding);

private:
    bool usable(const QByteArray &key, const QByteArray &iv) const;
    QByteArray padding(int length) const;
    void cipher(const QByteArray &expandedKey, quint8 *block) const;
    void invCipher(const QByteArray &expandedKey, quint8 *block) const;
    QByteArray streamMode(const QByteArray &expandedKey, const QByteArray &input,
                          const QByteArray &iv, bool decrypt) const;

    int m_mode;
    int m_nk;
    int m_keyLen;
    int m_nr;
    int m_padding;
};
