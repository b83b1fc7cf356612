#pragma once
// Writes bridge bodies byte for byte as Qt's data stream does (big-endian
// numbers, strings as a byte count and UTF-16 code units, null strings and
// byte arrays as the count 0xFFFFFFFF), straight into one buffer: a folder
// listing reply holds thousands of values, and the stream's device layer
// cost more than the listing itself.

#include <QByteArray>
#include <QString>

class WireWriter
{
public:
    // reserve: the bytes expected; more are made room for as needed.
    explicit WireWriter(int reserve = 0);

    WireWriter &operator<<(qint32 value);
    WireWriter &operator<<(qint64 value);
    WireWriter &operator<<(bool value);
    WireWriter &operator<<(const QString &text);
    WireWriter &operator<<(const QByteArray &bytes);

    QByteArray take();

private:
    // Room for size more bytes; where they go.
    char *extend(int size)
    {
        if (m_used + size > m_bytes.size())
            grow(size);
        char *at = m_bytes.data() + m_used;
        m_used += size;
        return at;
    }
    void grow(int size);
    void appendCount(quint32 count);

    QByteArray m_bytes; // sized ahead of m_used
    int m_used = 0;
};
