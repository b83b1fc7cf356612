#pragma once
// Bridge bytes written out by hand, independently of the code under test:
// frames carry a little-endian length, bodies big-endian values.

#include <QByteArray>
#include <QString>

namespace wire {

inline QByteArray bigEndian(quint64 value, int width)
{
    QByteArray out;
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
    return out;
}

inline QByteArray i32(qint32 value) { return bigEndian(quint32(value), 4); }
inline QByteArray i64(qint64 value) { return bigEndian(quint64(value), 8); }
inline QByteArray flag(bool value) { return QByteArray(1, value ? '\1' : '\0'); }
inline QByteArray null() { return QByteArray::fromHex("FFFFFFFF"); }

// Byte count of the UTF-16 text, then its code units, big-endian.
inline QByteArray str(const QString &text)
{
    QByteArray out = bigEndian(quint32(text.size() * 2), 4);
    for (const QChar unit : text)
        out += bigEndian(unit.unicode(), 2);
    return out;
}

inline QByteArray bytes(const QByteArray &data)
{
    return data.isNull() ? null() : bigEndian(quint32(data.size()), 4) + data;
}

inline QByteArray frame(const QByteArray &body)
{
    const quint32 size = quint32(body.size());
    QByteArray out;
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((size >> shift) & 0xFF));
    return out + body;
}

// A request frame; the payload is null unless given.
inline QByteArray request(const QString &commandLine, const QByteArray &payload = QByteArray())
{
    return frame(str(commandLine) + bytes(payload));
}

inline QByteArray okReply() { return QByteArray::fromHex("04000000") + "s_ok"; }
inline QByteArray failReply() { return QByteArray::fromHex("06000000") + "s_fail"; }

} // namespace wire
