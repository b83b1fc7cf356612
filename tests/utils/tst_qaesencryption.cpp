/*
 * Checks the AES helper against the published FIPS-197 vectors, against libcrypto through
 * opensslAes for every key size and mode, and for its rules on IVs, key lengths, padding and
 * padding removal. Level, mode and padding pass through as ints, so rows can feed values outside
 * the enums (7, 9), which are expected to act as AES-128, as zero padding, or to give an empty
 * result. opensslCipher indexes its table with the same ints, which relies on the levels counting
 * 0 to 2 and the modes 0 to 3 in the table's order.
 */
#include "common/openssl-aes.h"
#include "common/testmain.h"
#include "utils/qaesencryption.h"

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

const EVP_CIPHER *opensslCipher(int level, int mode)
{
    // Rows are key sizes 128, 192 and 256, and columns are ECB, CBC, CFB with 128-bit feedback,
    // and OFB; there is no range check, and callers pass only 0 to 2 and 0 to 3.
    static const EVP_CIPHER *(*const table[3][4])() = {
        {EVP_aes_128_ecb, EVP_aes_128_cbc, EVP_aes_128_cfb128, EVP_aes_128_ofb},
        {EVP_aes_192_ecb, EVP_aes_192_cbc, EVP_aes_192_cfb128, EVP_aes_192_ofb},
        {EVP_aes_256_ecb, EVP_aes_256_cbc, EVP_aes_256_cfb128, EVP_aes_256_ofb},
    };
    return table[level][mode]();
}

// kKey128 is the first 16 bytes of kKey256, so key.left(16 + 8 * level) gives a key of each size
// from one value.
const QByteArray kKey128 = hex("000102030405060708090a0b0c0d0e0f");
const QByteArray kKey256 = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray kIv = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");

} // namespace

class TestQAESEncryption : public QObject
{
    Q_OBJECT
private slots:
    void fips197AppendixC_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("cipherText");
        // One 16-byte plaintext under three keys; zero padding adds nothing to a whole block, so
        // the ciphertext is exactly one block.
        QTest::newRow("AES-128") << int(QAESEncryption::Aes128) << kKey128
                                 << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
        QTest::newRow("AES-192") << int(QAESEncryption::Aes192)
                                 << hex("000102030405060708090a0b0c0d0e0f1011121314151617")
                                 << hex("dda97ca4864cdfe06eaf70a0ec0d7191");
        QTest::newRow("AES-256") << int(QAESEncryption::Aes256) << kKey256
                                 << hex("8ea2b7ca516745bfeafc49904b496089");
        // Level 7 is expected to behave like AES-128 and give the same ciphertext.
        QTest::newRow("unknown size works as AES-128") << 7 << kKey128
                                                       << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    }
    void fips197AppendixC()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, cipherText);
        const QByteArray plainText = hex("00112233445566778899aabbccddeeff");
        QCOMPARE(QAESEncryption::encryptBytes(level, QAESEncryption::Ecb, plainText, key,
                                              QByteArray(), QAESEncryption::ZeroPadding)
                     .toHex(),
                 cipherText.toHex());
        QCOMPARE(QAESEncryption::decryptBytes(level, QAESEncryption::Ecb, cipherText, key,
                                              QByteArray(), QAESEncryption::ZeroPadding)
                     .toHex(),
                 plainText.toHex());
    }

    void keyScheduleEndsWithLastRoundKey_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("lastRoundKey");
        // The expanded length is (rounds + 1) × 16 bytes: 11 × 16 = 176, 13 × 16 = 208 and 15 × 16
        // = 240. The schedule starts with the key itself.
        QTest::newRow("AES-128") << int(QAESEncryption::Aes128)
                                 << hex("2b7e151628aed2a6abf7158809cf4f3c") << 176
                                 << hex("d014f9a8c9ee2589e13f0cc8b6630ca6");
        QTest::newRow("AES-192") << int(QAESEncryption::Aes192)
                                 << hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b") << 208
                                 << hex("e98ba06f448c773c8ecc720401002202");
        QTest::newRow("AES-256")
            << int(QAESEncryption::Aes256)
            << hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4") << 240
            << hex("fe4890d1e6188d0b046df344706c631e");
    }
    void keyScheduleEndsWithLastRoundKey()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, key);
        QFETCH(int, length);
        QFETCH(QByteArray, lastRoundKey);
        const QByteArray expanded =
            QAESEncryption::keyScheduleBytes(level, QAESEncryption::Ecb, key);
        QCOMPARE(expanded.size(), length);
        QCOMPARE(expanded.left(key.size()).toHex(), key.toHex());
        QCOMPARE(expanded.right(16).toHex(), lastRoundKey.toHex());
    }

    // Every mode and key size against libcrypto on three whole blocks (a short
    // last block for the stream modes), and back.
    void modesMatchLibcrypto_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("mode");
        const char *levels[] = {"128", "192", "256"};
        const char *modes[] = {"ECB", "CBC", "CFB", "OFB"};
        for (int level = 0; level < 3; ++level) {
            for (int mode = 0; mode < 4; ++mode) {
                QTest::addRow("AES-%s %s", levels[level], modes[mode]) << level << mode;
            }
        }
    }
    void modesMatchLibcrypto()
    {
        QFETCH(int, level);
        QFETCH(int, mode);
        // Level 0, 1 or 2 gives a key of 16, 24 or 32 bytes.
        const QByteArray key = kKey256.left(16 + 8 * level);
        QByteArray plainText;
        // That is 48 bytes, three whole blocks; the values i * 7 + 3 wrap within char.
        for (int i = 0; i < 48; ++i)
            plainText += char(i * 7 + 3);
        const QByteArray expected =
            opensslAes(opensslCipher(level, mode), true, plainText, key,
                       mode == QAESEncryption::Ecb ? QByteArray() : kIv, false);
        QCOMPARE(expected.size(), plainText.size());
        const QByteArray cipherText = QAESEncryption::encryptBytes(
            level, mode, plainText, key, kIv, QAESEncryption::ZeroPadding);
        QCOMPARE(cipherText.toHex(), expected.toHex());
        QCOMPARE(QAESEncryption::decryptBytes(level, mode, cipherText, key, kIv,
                                              QAESEncryption::ZeroPadding)
                     .toHex(),
                 plainText.toHex());
        // 37 bytes is two blocks plus 5, and the stream modes must return exactly those 37 bytes.
        if (mode == QAESEncryption::Cfb || mode == QAESEncryption::Ofb) {
            QCOMPARE(QAESEncryption::decryptBytes(level, mode, cipherText.left(37), key, kIv,
                                                  QAESEncryption::ZeroPadding)
                         .toHex(),
                     plainText.left(37).toHex());
        }
    }

    void ivRules_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<bool>("works");
        QTest::newRow("ECB without IV") << int(QAESEncryption::Ecb) << QByteArray() << true;
        QTest::newRow("ECB with short IV") << int(QAESEncryption::Ecb) << QByteArray(3, 'x') << true;
        // CBC, CFB and OFB need an IV of exactly 16 bytes; null, 15 and 17 bytes all give empty
        // output for both encryption and decryption.
        for (int mode : {QAESEncryption::Cbc, QAESEncryption::Cfb, QAESEncryption::Ofb}) {
            QTest::addRow("mode %d null IV", mode) << mode << QByteArray() << false;
            QTest::addRow("mode %d 15-byte IV", mode) << mode << QByteArray(15, 'x') << false;
            QTest::addRow("mode %d 17-byte IV", mode) << mode << QByteArray(17, 'x') << false;
        }
        // Mode 9 fails even with a valid IV.
        QTest::newRow("unknown mode") << 9 << kIv << false;
    }
    void ivRules()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, iv);
        QFETCH(bool, works);
        const QByteArray plainText("sixteen byte msg");
        const QByteArray result = QAESEncryption::encryptBytes(
            QAESEncryption::Aes128, mode, plainText, kKey128, iv, QAESEncryption::Pkcs7Padding);
        QCOMPARE(!result.isEmpty(), works);
        QCOMPARE(QAESEncryption::decryptBytes(QAESEncryption::Aes128, mode, QByteArray(32, 'c'),
                                              kKey128, iv, QAESEncryption::Pkcs7Padding)
                     .isEmpty(),
                 !works);
        // ECB ignores the IV, so a short IV and kIv give the same ciphertext.
        if (works && mode == QAESEncryption::Ecb) {
            QCOMPARE(result, QAESEncryption::encryptBytes(QAESEncryption::Aes128, mode, plainText,
                                                          kKey128, kIv,
                                                          QAESEncryption::Pkcs7Padding));
        }
    }

    void unusableInputGivesEmpty_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("cipherLength");
        // The key length must match the level (16 bytes for Aes128); encryption and key scheduling
        // reject both the short key and the long key.
        QTest::newRow("short key") << kKey128.left(15) << 32;
        QTest::newRow("long key") << kKey256 << 32;
        // ECB decryption needs whole blocks: 31 bytes gives an empty result.
        QTest::newRow("ECB input not whole blocks") << kKey128 << 31;
    }
    void unusableInputGivesEmpty()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, cipherLength);
        // The 31-byte row uses a valid key, so only its decryption is checked.
        if (key.size() != kKey128.size()) {
            QVERIFY(QAESEncryption::encryptBytes(QAESEncryption::Aes128, QAESEncryption::Ecb,
                                                 "data", key, QByteArray(),
                                                 QAESEncryption::Pkcs7Padding)
                        .isEmpty());
            QVERIFY(QAESEncryption::keyScheduleBytes(QAESEncryption::Aes128, QAESEncryption::Ecb,
                                                     key)
                        .isEmpty());
        }
        QVERIFY(QAESEncryption::decryptBytes(QAESEncryption::Aes128, QAESEncryption::Ecb,
                                             QByteArray(cipherLength, 'c'), key, QByteArray(),
                                             QAESEncryption::Pkcs7Padding)
                    .isEmpty());
    }

    // The padding shows in the decrypted data, which keeps it.
    void paddingAdded_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("added");
        // PKCS#7 adds n = 16 - length % 16 bytes, each of value n: 16 gives a full block of 16s, 5
        // gives eleven 11s, and 15 gives one 1.
        QTest::newRow("PKCS#7 whole block") << int(QAESEncryption::Pkcs7Padding) << 16
                                            << QByteArray(16, char(16));
        QTest::newRow("PKCS#7 partial") << int(QAESEncryption::Pkcs7Padding) << 5
                                        << QByteArray(11, char(11));
        QTest::newRow("PKCS#7 one byte") << int(QAESEncryption::Pkcs7Padding) << 15
                                         << QByteArray(1, char(1));
        // Bit padding adds 0x80 and then zeros to the block end, and nothing to a whole block,
        // unlike PKCS#7.
        QTest::newRow("bit whole block") << int(QAESEncryption::BitPadding) << 32 << QByteArray();
        QTest::newRow("bit partial") << int(QAESEncryption::BitPadding) << 5
                                     << QByteArray(1, char(0x80)) + QByteArray(10, '\0');
        QTest::newRow("zero partial") << int(QAESEncryption::ZeroPadding) << 5
                                      << QByteArray(11, '\0');
        QTest::newRow("zero whole block") << int(QAESEncryption::ZeroPadding) << 16 << QByteArray();
        // Padding code 9 pads with zeros.
        QTest::newRow("unknown pads zeros") << 9 << 5 << QByteArray(11, '\0');
    }
    void paddingAdded()
    {
        QFETCH(int, padding);
        QFETCH(int, length);
        QFETCH(QByteArray, added);
        const QByteArray plainText(length, 'p');
        const QByteArray cipherText = QAESEncryption::encryptBytes(
            QAESEncryption::Aes256, QAESEncryption::Ecb, plainText, kKey256, QByteArray(), padding);
        QCOMPARE(cipherText.size(), length + added.size());
        QAESEncryption aes(QAESEncryption::Aes256, QAESEncryption::Ecb, padding);
        const QByteArray decrypted = aes.decryptData(cipherText, kKey256, QByteArray());
        QCOMPARE(decrypted.toHex(), (plainText + added).toHex());
        // Code 9 is left out because stripping with an unknown code leaves the data unchanged, so
        // the zeros would stay.
        if (padding != 9)
            QCOMPARE(aes.stripPadding(decrypted), plainText);
    }

    void stripPaddingBytes_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        const int zero = QAESEncryption::ZeroPadding;
        const int pkcs7 = QAESEncryption::Pkcs7Padding;
        const int bit = QAESEncryption::BitPadding;
        QTest::newRow("empty") << pkcs7 << QByteArray() << QByteArray();
        // Zero padding drops every trailing zero and keeps the inner zeros.
        QTest::newRow("zero trailing") << zero << hex("0100020000") << hex("010002");
        QTest::newRow("zero only zeros") << zero << hex("0000") << QByteArray();
        QTest::newRow("pkcs7 three") << pkcs7 << hex("aa030303") << hex("aa");
        // A last byte of 0, a value above 0x7f, or one larger than the data leaves PKCS#7 data
        // unchanged; a value equal to the length removes everything.
        QTest::newRow("pkcs7 zero value") << pkcs7 << hex("aa00") << hex("aa00");
        QTest::newRow("pkcs7 negative value") << pkcs7 << hex("aa80") << hex("aa80");
        QTest::newRow("pkcs7 longer than data") << pkcs7 << hex("0505") << hex("0505");
        QTest::newRow("pkcs7 whole data") << pkcs7 << hex("0202") << QByteArray();
        // Bit padding drops the trailing zeros together with the 0x80 before them; without that
        // marker, or with only zeros, the data stays as it is.
        QTest::newRow("bit marker") << bit << hex("aa800000") << hex("aa");
        QTest::newRow("bit without marker") << bit << hex("aa050000") << hex("aa050000");
        QTest::newRow("bit only zeros") << bit << hex("0000") << hex("0000");
        QTest::newRow("unknown code") << 9 << hex("aa0000") << hex("aa0000");
    }
    void stripPaddingBytes()
    {
        QFETCH(int, padding);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        QCOMPARE(QAESEncryption::stripPaddingBytes(data, padding).toHex(), expected.toHex());
    }
};

TOVRIN_TEST_MAIN(TestQAESEncryption)
#include "tst_qaesencryption.moc"
