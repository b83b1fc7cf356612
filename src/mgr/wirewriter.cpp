/*
 * Writes values into one buffer in the data stream's big-endian layout: extend hands out room at
 * m_used, growing the buffer when needed, and take trims the spare tail and hands the bytes over.
 */
#include "mgr/wirewriter.h"

#include <QtEndian>
#include <cstring>

namespace {

const quint32 kNullCount = 0xFFFFFFFF;

} // namespace

WireWriter::WireWriter(int reserve)
{
    m_bytes.resize(qMax(reserve, 64));
}

void WireWriter::grow(int size)
{
    // Doubling keeps many small appends cheap; m_used + size wins for a large value, e.g. 64 of 64
    // used plus 200 bytes gives 264.
    m_bytes.resize(qMax(m_bytes.size() * 2, m_used + size));
}

void WireWriter::appendCount(quint32 count)
{
    qToBigEndian(count, extend(4));
}

WireWriter &WireWriter::operator<<(qint32 value)
{
    appendCount(quint32(value));
    return *this;
}

WireWriter &WireWriter::operator<<(qint64 value)
{
    qToBigEndian(value, extend(8));
    return *this;
}

WireWriter &WireWriter::operator<<(bool value)
{
    *extend(1) = value ? '\1' : '\0';
    return *this;
}

WireWriter &WireWriter::operator<<(const QString &text)
{
    if (text.isNull()) {
        appendCount(kNullCount);
        return *this;
    }
    // The count is in bytes, two per UTF-16 unit, high byte first.
    appendCount(quint32(text.size()) * 2);
    char *out = extend(text.size() * 2);
    for (const QChar unit : text) {
        *out++ = char(unit.unicode() >> 8);
        *out++ = char(unit.unicode() & 0xFF);
    }
    return *this;
}

WireWriter &WireWriter::operator<<(const QByteArray &bytes)
{
    if (bytes.isNull()) {
        appendCount(kNullCount);
        return *this;
    }
    appendCount(quint32(bytes.size()));
    std::memcpy(extend(bytes.size()), bytes.constData(), size_t(bytes.size()));
    return *this;
}

QByteArray WireWriter::take()
{
    m_bytes.resize(m_used);
    m_used = 0;
    return std::move(m_bytes);
}
