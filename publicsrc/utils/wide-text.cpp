/*
 * Converts wide text to and from the locale's 8-bit encoding through QString; the buffer-filling
 * functions write nothing and return -1 when the result does not fit.
 */
#include "utils/wide-text.h"

#include <QByteArray>
#include <cstring>
#include <cwchar>

namespace {

QByteArray toAnsi(const wchar_t *text)
{
    return QString::fromWCharArray(text, int(std::wcslen(text))).toLocal8Bit();
}

} // namespace

int wideToAnsi(const wchar_t *text, char *buffer, unsigned size)
{
    if (!text || !buffer)
        return -1;
    const QByteArray converted = toAnsi(text);
    // Testing size 0 first keeps size - 1 from wrapping; size 4 fits "abc" plus its zero, while
    // "abcd" is refused.
    if (size == 0 || unsigned(converted.size()) > size - 1)
        return -1;
    // The extra byte copies the terminating zero that QByteArray keeps after its data.
    std::memcpy(buffer, converted.constData(), size_t(converted.size()) + 1);
    return converted.size();
}

int ansiToWide(const char *text, wchar_t *buffer, unsigned count)
{
    if (!text || !buffer)
        return -1;
    const std::wstring converted = QString::fromLocal8Bit(text).toStdWString();
    if (count == 0 || converted.size() > count - 1)
        return -1;
    std::wmemcpy(buffer, converted.c_str(), converted.size() + 1);
    return int(converted.size());
}

int ansiToWideN(const char *text, wchar_t *buffer, int count)
{
    // A count of 0 or below is refused here, before the unsigned cast would turn it into a huge
    // count.
    return count > 0 ? ansiToWide(text, buffer, unsigned(count)) : -1;
}

QString wideToQString(const wchar_t *text)
{
    return text ? QString::fromLocal8Bit(toAnsi(text)) : QString();
}

char *wideToAnsiCopy(const wchar_t *text)
{
    const QByteArray converted = text ? toAnsi(text) : QByteArray();
    // An empty conversion gives null, not an empty heap string.
    return converted.isEmpty() ? nullptr : ::strdup(converted.constData());
}

size_t wideLength(const wchar_t *text)
{
    return text ? std::wcslen(text) : 0;
}
