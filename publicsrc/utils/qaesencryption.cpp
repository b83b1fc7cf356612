/*
 * AES block cipher with four modes of operation and three padding schemes, working on QByteArray
 * buffers. The constructor fixes key size, mode and padding. encryptData and decryptData check key
 * and IV lengths, expand the key with keySchedule, then run each 16-byte block through cipher or
 * invCipher, which compose the round steps defined in this file. CBC chains blocks itself, while
 * CFB and OFB share streamMode, which turns the block cipher into a key stream. Padding is added
 * on encryption but left in place by decryption; stripPadding or stripPaddingBytes removes it as a
 * separate step.
 */
#include "utils/qaesencryption.h"

#include <algorithm>

namespace {

// AES block size in bytes; also the IV length that every mode except ECB requires.
constexpr int kBlockLen = 16;

// Indexed by a state byte in substitute and by key bytes in keySchedule; kInvSbox below undoes it
// for invCipher.
const quint8 kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

const quint8 kInvSbox[256] = {
    0x52, 0x09, 0x6a, 0xd5, 0x30, 0x36, 0xa5, 0x38, 0xbf, 0x40, 0xa3, 0x9e, 0x81, 0xf3, 0xd7, 0xfb,
    0x7c, 0xe3, 0x39, 0x82, 0x9b, 0x2f, 0xff, 0x87, 0x34, 0x8e, 0x43, 0x44, 0xc4, 0xde, 0xe9, 0xcb,
    0x54, 0x7b, 0x94, 0x32, 0xa6, 0xc2, 0x23, 0x3d, 0xee, 0x4c, 0x95, 0x0b, 0x42, 0xfa, 0xc3, 0x4e,
    0x08, 0x2e, 0xa1, 0x66, 0x28, 0xd9, 0x24, 0xb2, 0x76, 0x5b, 0xa2, 0x49, 0x6d, 0x8b, 0xd1, 0x25,
    0x72, 0xf8, 0xf6, 0x64, 0x86, 0x68, 0x98, 0x16, 0xd4, 0xa4, 0x5c, 0xcc, 0x5d, 0x65, 0xb6, 0x92,
    0x6c, 0x70, 0x48, 0x50, 0xfd, 0xed, 0xb9, 0xda, 0x5e, 0x15, 0x46, 0x57, 0xa7, 0x8d, 0x9d, 0x84,
    0x90, 0xd8, 0xab, 0x00, 0x8c, 0xbc, 0xd3, 0x0a, 0xf7, 0xe4, 0x58, 0x05, 0xb8, 0xb3, 0x45, 0x06,
    0xd0, 0x2c, 0x1e, 0x8f, 0xca, 0x3f, 0x0f, 0x02, 0xc1, 0xaf, 0xbd, 0x03, 0x01, 0x13, 0x8a, 0x6b,
    0x3a, 0x91, 0x11, 0x41, 0x4f, 0x67, 0xdc, 0xea, 0x97, 0xf2, 0xcf, 0xce, 0xf0, 0xb4, 0xe6, 0x73,
    0x96, 0xac, 0x74, 0x22, 0xe7, 0xad, 0x35, 0x85, 0xe2, 0xf9, 0x37, 0xe8, 0x1c, 0x75, 0xdf, 0x6e,
    0x47, 0xf1, 0x1a, 0x71, 0x1d, 0x29, 0xc5, 0x89, 0x6f, 0xb7, 0x62, 0x0e, 0xaa, 0x18, 0xbe, 0x1b,
    0xfc, 0x56, 0x3e, 0x4b, 0xc6, 0xd2, 0x79, 0x20, 0x9a, 0xdb, 0xc0, 0xfe, 0x78, 0xcd, 0x5a, 0xf4,
    0x1f, 0xdd, 0xa8, 0x33, 0x88, 0x07, 0xc7, 0x31, 0xb1, 0x12, 0x10, 0x59, 0x27, 0x80, 0xec, 0x5f,
    0x60, 0x51, 0x7f, 0xa9, 0x19, 0xb5, 0x4a, 0x0d, 0x2d, 0xe5, 0x7a, 0x9f, 0x93, 0xc9, 0x9c, 0xef,
    0xa0, 0xe0, 0x3b, 0x4d, 0xae, 0x2a, 0xf5, 0xb0, 0xc8, 0xeb, 0xbb, 0x3c, 0x83, 0x53, 0x99, 0x61,
    0x17, 0x2b, 0x04, 0x7e, 0xba, 0x77, 0xd6, 0x26, 0xe1, 0x69, 0x14, 0x63, 0x55, 0x21, 0x0c, 0x7d};

// Round constants by i / Nk; index 0 is not used.
const quint8 kRcon[11] = {0x8d, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

quint8 xtime(quint8 x)
{
    // Multiplies by x in GF(2^8): a left shift, reduced by xoring 0x1b when the top bit falls off.
    // E.g. 0x57 gives 0xae, and 0x80 gives 0x1b.
    return quint8((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

quint8 multiply(quint8 x, quint8 y)
{
    quint8 product = 0;
    // Shift and add: for each set bit of y, the matching doubling of x is xored in. E.g. 0x57
    // times 0x13 takes the doublings 0x57, 0xae and 0x07 for bits 0, 1 and 4, giving 0xfe.
    for (; y; y >>= 1, x = xtime(x)) {
        if (y & 1)
            product ^= x;
    }
    return product;
}

// The state is column-major: input byte k is row k % 4 of column k / 4.
void addRoundKey(quint8 *state, const QByteArray &expandedKey, int round)
{
    // Round r uses bytes 16r to 16r+15 of the expanded key, so expandedKey must hold 16 * (m_nr +
    // 1) bytes.
    const char *roundKey = expandedKey.constData() + round * kBlockLen;
    for (int i = 0; i < kBlockLen; ++i)
        state[i] ^= quint8(roundKey[i]);
}

void substitute(quint8 *state, const quint8 *box)
{
    for (int i = 0; i < kBlockLen; ++i)
        state[i] = box[state[i]];
}

// Row r turns left by r columns (right when inverse).
void shiftRows(quint8 *state, bool inverse)
{
    quint8 old[kBlockLen];
    // A copy is needed because each row is read from positions this loop overwrites; row 0 is left
    // as it is.
    std::copy(state, state + kBlockLen, old);
    for (int r = 1; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Forward, row 1 of column 0 takes row 1 of column 1; inverse, it takes column 3.
            const int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            state[c * 4 + r] = old[from * 4 + r];
        }
    }
}

void mixColumns(quint8 *state, const quint8 (&factors)[4])
{
    for (int c = 0; c < 4; ++c) {
        quint8 *column = state + c * 4;
        const quint8 a[4] = {column[0], column[1], column[2], column[3]};
        for (int r = 0; r < 4; ++r) {
            // Each output byte combines the whole column in GF(2^8), rotated per row: with kMix,
            // row 0 is 2*a0 ^ 3*a1 ^ a2 ^ a3 and row 1 is 2*a1 ^ 3*a2 ^ a3 ^ a0.
            column[r] = multiply(a[r], factors[0]) ^ multiply(a[(r + 1) % 4], factors[1])
                        ^ multiply(a[(r + 2) % 4], factors[2])
                        ^ multiply(a[(r + 3) % 4], factors[3]);
        }
    }
}

const quint8 kMix[4] = {0x02, 0x03, 0x01, 0x01};
// Coefficients of the inverse mix, which undoes a mix with kMix; used by invCipher.
const quint8 kInvMix[4] = {0x0e, 0x0b, 0x0d, 0x09};

void xorInto(char *target, const char *source, int length)
{
    for (int i = 0; i < length; ++i)
        target[i] = char(target[i] ^ source[i]);
}

quint8 *bytes(QByteArray &data, int offset)
{
    // A pointer into the array's own storage, so ciphering through it changes data in place.
    return reinterpret_cast<quint8 *>(data.data() + offset);
}

} // namespace

QAESEncryption::QAESEncryption(int level, int mode, int padding)
    : m_mode(mode), m_padding(padding)
{
    // Aes192 and Aes256 set Nk words and Nr rounds; any other value, Aes128 included, takes 4
    // words and 10 rounds.
    switch (level) {
    case Aes192:
        m_nk = 6;
        m_nr = 12;
        break;
    case Aes256:
        m_nk = 8;
        m_nr = 14;
        break;
    default:
        m_nk = 4;
        m_nr = 10;
        break;
    }
    // Key length in bytes: 16, 24 or 32.
    m_keyLen = m_nk * 4;
}

bool QAESEncryption::usable(const QByteArray &key, const QByteArray &iv) const
{
    if (key.size() != m_keyLen)
        return false;
    // ECB ignores the IV; every other mode, an unknown one included, needs exactly 16 bytes.
    return m_mode == Ecb || iv.size() == kBlockLen;
}

QByteArray QAESEncryption::keySchedule(const QByteArray &key) const
{
    if (key.size() != m_keyLen)
        return QByteArray();
    // One 4-byte word per column per round, plus the initial round: AES-128 needs 44 words (176
    // bytes), AES-192 needs 52 and AES-256 needs 60.
    const int words = 4 * (m_nr + 1);
    QByteArray expanded = key;
    // The first m_nk words are the key itself; resize keeps them and appends room for the rest.
    expanded.resize(words * 4);
    quint8 *w = bytes(expanded, 0);
    for (int i = m_nk; i < words; ++i) {
        quint8 temp[4] = {w[(i - 1) * 4], w[(i - 1) * 4 + 1], w[(i - 1) * 4 + 2],
                          w[(i - 1) * 4 + 3]};
        // At each multiple of m_nk the previous word is rotated one byte left and substituted, and
        // its first byte is xored with a round constant. For AES-128, word 4 uses kRcon[1] and
        // word 40 uses kRcon[10].
        if (i % m_nk == 0) {
            const quint8 first = temp[0];
            temp[0] = quint8(kSbox[temp[1]] ^ kRcon[i / m_nk]);
            temp[1] = kSbox[temp[2]];
            temp[2] = kSbox[temp[3]];
            temp[3] = kSbox[first];
        } else if (m_nk > 6 && i % m_nk == 4) {
            for (quint8 &b : temp)
                b = kSbox[b];
        }
        for (int j = 0; j < 4; ++j)
            w[i * 4 + j] = w[(i - m_nk) * 4 + j] ^ temp[j];
    }
    return expanded;
}

void QAESEncryption::cipher(const QByteArray &expandedKey, quint8 *block) const
{
    // Round 0 is only a key addition; rounds 1 to m_nr-1 are full, and the last round leaves out
    // mixColumns.
    addRoundKey(block, expandedKey, 0);
    for (int round = 1; round < m_nr; ++round) {
        substitute(block, kSbox);
        shiftRows(block, false);
        mixColumns(block, kMix);
        addRoundKey(block, expandedKey, round);
    }
    substitute(block, kSbox);
    shiftRows(block, false);
    addRoundKey(block, expandedKey, m_nr);
}

void QAESEncryption::invCipher(const QByteArray &expandedKey, quint8 *block) const
{
    // The steps run in reverse with the inverse tables; addRoundKey is its own inverse, so the
    // round keys are simply used from m_nr down to 0.
    addRoundKey(block, expandedKey, m_nr);
    for (int round = m_nr - 1; round > 0; --round) {
        shiftRows(block, true);
        substitute(block, kInvSbox);
        addRoundKey(block, expandedKey, round);
        mixColumns(block, kInvMix);
    }
    shiftRows(block, true);
    substitute(block, kInvSbox);
    addRoundKey(block, expandedKey, 0);
}

QByteArray QAESEncryption::padding(int length) const
{
    // Bytes needed to reach a whole block: length 20 gives (16 - 4) % 16 = 12, and a multiple of
    // 16 gives 0.
    const int missing = (kBlockLen - length % kBlockLen) % kBlockLen;
    switch (m_padding) {
    case Pkcs7Padding: {
        // PKCS#7 always adds at least one byte: 20 bytes get twelve 0x0c bytes, and 32 bytes get a
        // whole block of sixteen 0x10 bytes.
        const int count = missing == 0 ? kBlockLen : missing;
        return QByteArray(count, char(count));
    }
    case BitPadding:
        // Bit padding adds nothing to whole blocks; otherwise it adds 0x80 followed by zeros up to
        // the block end.
        if (missing == 0)
            return QByteArray();
        return char(0x80) + QByteArray(missing - 1, '\0');
    default:
        // Zero padding, also used for unknown codes, adds 0 to 15 zero bytes.
        return QByteArray(missing, '\0');
    }
}

// CFB-128 and OFB: a key stream from the cipher, xored over the input; the
// last block may be short.
QByteArray QAESEncryption::streamMode(const QByteArray &expandedKey, const QByteArray &input,
                                      const QByteArray &iv, bool decrypt) const
{
    QByteArray output = input;
    QByteArray feedback = iv;
    for (int offset = 0; offset < output.size(); offset += kBlockLen) {
        // Only the last block can be shorter, when the input length is not a multiple of 16.
        const int length = qMin(kBlockLen, output.size() - offset);
        // Encrypts the feedback in place; in OFB that result is itself the next feedback, so the
        // key stream never depends on the data.
        cipher(expandedKey, bytes(feedback, 0));
        xorInto(output.data() + offset, feedback.constData(), length);
        if (m_mode == Cfb)
            feedback = (decrypt ? input : output).mid(offset, length);
    }
    return output;
}

QByteArray QAESEncryption::encryptData(const QByteArray &plainText, const QByteArray &key,
                                       const QByteArray &iv)
{
    if (!usable(key, iv))
        return QByteArray();
    const QByteArray expandedKey = keySchedule(key);
    // After padding, data is a whole number of blocks in every mode, so a short last block reaches
    // streamMode only when decrypting.
    QByteArray data = plainText + padding(plainText.size());
    switch (m_mode) {
    case Ecb:
        for (int offset = 0; offset < data.size(); offset += kBlockLen)
            cipher(expandedKey, bytes(data, offset));
        return data;
    case Cbc: {
        // The first block is xored with the IV, and each later one with the previous cipher block,
        // already written into data.
        const char *chain = iv.constData();
        for (int offset = 0; offset < data.size(); offset += kBlockLen) {
            xorInto(data.data() + offset, chain, kBlockLen);
            cipher(expandedKey, bytes(data, offset));
            chain = data.constData() + offset;
        }
        return data;
    }
    case Cfb:
    case Ofb:
        return streamMode(expandedKey, data, iv, false);
    default:
        return QByteArray();
    }
}

QByteArray QAESEncryption::decryptData(const QByteArray &cipherText, const QByteArray &key,
                                       const QByteArray &iv)
{
    if (!usable(key, iv))
        return QByteArray();
    const QByteArray expandedKey = keySchedule(key);
    // ECB and CBC decrypt only whole blocks; CFB and OFB accept any length.
    const bool wholeBlocks = cipherText.size() % kBlockLen == 0;
    QByteArray data = cipherText;
    switch (m_mode) {
    case Ecb:
        if (!wholeBlocks)
            return QByteArray();
        for (int offset = 0; offset < data.size(); offset += kBlockLen)
            invCipher(expandedKey, bytes(data, offset));
        return data;
    case Cbc:
        if (!wholeBlocks)
            return QByteArray();
        for (int offset = 0; offset < data.size(); offset += kBlockLen) {
            invCipher(expandedKey, bytes(data, offset));
            // Previous cipher blocks are read from cipherText, because data has already been
            // decrypted in place.
            const char *chain = offset == 0 ? iv.constData()
                                            : cipherText.constData() + offset - kBlockLen;
            xorInto(data.data() + offset, chain, kBlockLen);
        }
        return data;
    case Cfb:
    case Ofb:
        return streamMode(expandedKey, data, iv, true);
    default:
        return QByteArray();
    }
}

QByteArray QAESEncryption::stripPadding(const QByteArray &data) const
{
    return stripPaddingBytes(data, m_padding);
}

QByteArray QAESEncryption::stripPaddingBytes(const QByteArray &data, int padding)
{
    if (data.isEmpty())
        return data;
    switch (padding) {
    case ZeroPadding: {
        int end = data.size();
        // Every trailing zero byte goes, including zeros that ended the plain text itself.
        while (end > 0 && data.at(end - 1) == '\0')
            --end;
        return data.left(end);
    }
    case Pkcs7Padding: {
        // The last byte gives the count and is read as signed, so values 0x80 and above are
        // negative. A negative count, 0 or a count beyond the size leaves data unchanged, and only
        // that last byte is read.
        const int count = static_cast<signed char>(data.at(data.size() - 1));
        if (count <= 0 || count > data.size())
            return data;
        return data.left(data.size() - count);
    }
    case BitPadding: {
        int last = data.size() - 1;
        // Trailing zeros are skipped to find the 0x80 marker; without a marker, data is returned
        // whole.
        while (last >= 0 && data.at(last) == '\0')
            --last;
        if (last >= 0 && quint8(data.at(last)) == 0x80)
            return data.left(last);
        return data;
    }
    default:
        return data;
    }
}

QByteArray QAESEncryption::encryptBytes(int level, int mode, const QByteArray &plainText,
                                        const QByteArray &key, const QByteArray &iv,
                                        int padding)
{
    // Each static helper builds a throwaway object for the given codes and calls the matching
    // member.
    return QAESEncryption(level, mode, padding).encryptData(plainText, key, iv);
}

QByteArray QAESEncryption::decryptBytes(int level, int mode, const QByteArray &cipherText,
                                        const QByteArray &key, const QByteArray &iv,
                                        int padding)
{
    return QAESEncryption(level, mode, padding).decryptData(cipherText, key, iv);
}

QByteArray QAESEncryption::keyScheduleBytes(int level, int mode, const QByteArray &key)
{
    // Neither padding nor mode affects the key schedule.
    return QAESEncryption(level, mode, BitPadding).keySchedule(key);
}
